#pragma once

#include "services/ErrorReportTransport.h"

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QUrl>

#include <memory>
#include <optional>

namespace app {

// Posts each report as JSON to the reporting service named by a DSN of the
// form "<scheme>://<public key>@<host>[:<port>][/<path>]/<project id>": to
// "<scheme>://<host>[:<port>][/<path>]/api/<project id>/events" with the key
// in the header "X-Report-Key".
class HttpErrorReportTransport : public ErrorReportTransport {
 public:
  // None when the DSN does not have that form.
  static std::unique_ptr<HttpErrorReportTransport> fromDsn(const QString& dsn);

  const QUrl& endpoint() const { return endpoint_; }
  void send(const QJsonObject& report) override;

 private:
  HttpErrorReportTransport(QUrl endpoint, QByteArray key);

  QUrl endpoint_;
  QByteArray key_;
  QNetworkAccessManager network_;
};

}  // namespace app
