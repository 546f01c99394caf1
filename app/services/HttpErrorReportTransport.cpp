/*
 * Turns a DSN into an endpoint and a key, then posts each error report there as compact JSON.
 * fromDsn is the way in, as the constructor is private, and gives null when a needed part is
 * missing. send does not wait: the answer is looked at only to log a failure, and the report is
 * not sent again.
 */
#include "services/HttpErrorReportTransport.h"

#include "utils/Logger.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("ErrorReporting"));
  return instance;
}

}  // namespace

std::unique_ptr<HttpErrorReportTransport> HttpErrorReportTransport::fromDsn(const QString& dsn) {
  const QUrl url(dsn, QUrl::StrictMode);
  const bool web = url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http");
  QString path = url.path();
  // The text after the last slash is the project, what stands before it stays as a prefix: "/a/7"
  // gives project "7" and the path "/a/api/7/events".
  const qsizetype cut = path.lastIndexOf(QLatin1Char('/'));
  const QString project = cut >= 0 ? path.mid(cut + 1) : QString();
  if (!url.isValid() || !web || url.host().isEmpty() || url.userName().isEmpty() || project.isEmpty()) return nullptr;
  QUrl endpoint;
  endpoint.setScheme(url.scheme());
  endpoint.setHost(url.host());
  // A DSN without a port gives -1, which leaves the endpoint on the scheme's default port.
  endpoint.setPort(url.port());
  endpoint.setPath(path.left(cut) + QStringLiteral("/api/") + project + QStringLiteral("/events"));
  return std::unique_ptr<HttpErrorReportTransport>(new HttpErrorReportTransport(endpoint, url.userName().toUtf8()));
}

HttpErrorReportTransport::HttpErrorReportTransport(QUrl endpoint, QByteArray key)
    : endpoint_(std::move(endpoint)), key_(std::move(key)) {}

void HttpErrorReportTransport::send(const QJsonObject& report) {
  QNetworkRequest request(endpoint_);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  request.setRawHeader("X-Report-Key", key_);
  QNetworkReply* reply = network_.post(request, QJsonDocument(report).toJson(QJsonDocument::Compact));
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply] {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Qt also sets error() for answers such as 500, so status 0 is what marks a report that got no
    // answer at all.
    if (reply->error() != QNetworkReply::NoError && status == 0) {
      logger().warning(QStringLiteral("⚠️ Error report not delivered"), reply->errorString());
    } else if (status < 200 || status > 299) {
      logger().warning(QStringLiteral("⚠️ Error report refused: %1").arg(status));
    }
    reply->deleteLater();
  });
}

}  // namespace app
