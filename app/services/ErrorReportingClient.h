#pragma once

#include "services/ErrorEvent.h"
#include "services/ErrorReportTransport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace app {

// Our error-reporting client: a scope (tags, user, recent breadcrumbs) that
// goes with every report, a filter that may drop a report, and a transport.
class ErrorReportingClient {
 public:
  using BeforeSend = std::function<std::optional<ErrorEvent>(ErrorEvent)>;
  static constexpr int kMaxBreadcrumbs = 100;

  ErrorReportingClient(QString environment, BeforeSend beforeSend, std::unique_ptr<ErrorReportTransport> transport);

  void setTag(const QString& key, const QString& value);
  void setUser(const QString& id, const QString& email, const QString& name);
  void addBreadcrumb(const QString& message, const QString& category, const QJsonObject& data, const QString& level);

  // Gives the event its id and time; sends it unless the filter drops it. The id either way.
  QString capture(ErrorEvent event);

 private:
  QString environment_;
  BeforeSend beforeSend_;
  std::unique_ptr<ErrorReportTransport> transport_;
  QJsonObject tags_;
  QJsonObject user_;
  QJsonArray breadcrumbs_;
};

}  // namespace app
