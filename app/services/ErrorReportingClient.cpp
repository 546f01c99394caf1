/*
 * Collects tags, a user and recent breadcrumbs, and adds them to each error event it sends.
 * capture() stamps the event, passes it through the optional filter, merges in the collected scope
 * and gives the result to the transport.
 */
#include "services/ErrorReportingClient.h"

#include "utils/Clock.h"

#include <QUuid>

namespace app {

ErrorReportingClient::ErrorReportingClient(QString environment, BeforeSend beforeSend,
                                           std::unique_ptr<ErrorReportTransport> transport)
    : environment_(std::move(environment)), beforeSend_(std::move(beforeSend)), transport_(std::move(transport)) {}

void ErrorReportingClient::setTag(const QString& key, const QString& value) { tags_.insert(key, value); }

void ErrorReportingClient::setUser(const QString& id, const QString& email, const QString& name) {
  user_ = QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("email"), email}, {QStringLiteral("name"), name}};
}

void ErrorReportingClient::addBreadcrumb(const QString& message, const QString& category, const QJsonObject& data,
                                         const QString& level) {
  // The new entry goes in first and the oldest are then dropped, so the 101st breadcrumb pushes
  // out the first.
  breadcrumbs_.append(QJsonObject{
      {QStringLiteral("message"), message},
      {QStringLiteral("category"), category},
      {QStringLiteral("data"), data},
      {QStringLiteral("level"), level},
      {QStringLiteral("timestamp"), Clock::current().now().toUTC().toString(Qt::ISODateWithMs)},
  });
  while (breadcrumbs_.size() > kMaxBreadcrumbs) breadcrumbs_.removeFirst();
}

QString ErrorReportingClient::capture(ErrorEvent event) {
  event.eventId = QUuid::createUuid().toString(QUuid::Id128);
  event.timestamp = Clock::current().now().toUTC();
  // Copied before the event is moved from, since the id is returned even when nothing is sent.
  const QString id = event.eventId;
  // Without a filter the event is kept as it is.
  std::optional<ErrorEvent> kept = beforeSend_ ? beforeSend_(std::move(event)) : std::optional(std::move(event));
  if (!kept || !transport_) return id;
  QJsonObject report = kept->toJson();
  // The scope is added after the filter has run, so the filter sees only the event itself.
  report.insert(QStringLiteral("environment"), environment_);
  report.insert(QStringLiteral("tags"), tags_);
  report.insert(QStringLiteral("user"), user_);
  report.insert(QStringLiteral("breadcrumbs"), breadcrumbs_);
  transport_->send(report);
  return id;
}

}  // namespace app
