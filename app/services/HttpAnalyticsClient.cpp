/*
 * Queues analytics events in memory and posts them as one JSON batch. capture, screen and identify
 * all go through enqueue, which stamps the event with the distinct id of that moment; flush then
 * moves the whole queue into one request when the threshold is reached, when the timer fires or on
 * reset. Nothing waits for the answer, and a batch that fails is logged, not queued again.
 */
#include "services/HttpAnalyticsClient.h"

#include "utils/Clock.h"
#include "utils/Logger.h"

#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUuid>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("AnalyticsService"));
  return instance;
}

QString anonymousId() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

}  // namespace

HttpAnalyticsClient::HttpAnalyticsClient(Settings settings)
    : settings_(std::move(settings)), distinctId_(anonymousId()) {
  flushTimer_ = Clock::current().repeating(settings_.flushInterval, [this] { flush(); });
}

HttpAnalyticsClient::~HttpAnalyticsClient() = default;

void HttpAnalyticsClient::capture(const QString& event, const QJsonObject& properties) { enqueue(event, properties); }

void HttpAnalyticsClient::screen(const QString& name) {
  enqueue(QStringLiteral("screen"), QJsonObject{{QStringLiteral("screen_name"), name}});
}

void HttpAnalyticsClient::identify(const QString& distinctId, const QJsonObject& set, const QJsonObject& setOnce) {
  // The event holds both ids: the old one as a property, the new one as the distinct_id that
  // enqueue stamps on it.
  const QString previous = distinctId_;
  distinctId_ = distinctId;
  enqueue(QStringLiteral("identify"), QJsonObject{{QStringLiteral("anonymous_id"), previous},
                                                  {QStringLiteral("set"), set},
                                                  {QStringLiteral("set_once"), setOnce}});
}

void HttpAnalyticsClient::reset() {
  flush();
  distinctId_ = anonymousId();
}

void HttpAnalyticsClient::enqueue(const QString& event, QJsonObject properties) {
  queue_.append(QJsonObject{
      {QStringLiteral("event"), event},
      {QStringLiteral("distinct_id"), distinctId_},
      {QStringLiteral("properties"), properties},
      {QStringLiteral("timestamp"), Clock::current().now().toUTC().toString(Qt::ISODateWithMs)},
  });
  // With flushAt at 20, the twentieth event sends the batch itself, without waiting for the timer.
  if (queue_.size() >= settings_.flushAt) flush();
}

void HttpAnalyticsClient::flush() {
  if (queue_.isEmpty()) return;
  const QJsonObject body{{QStringLiteral("api_key"), settings_.projectKey}, {QStringLiteral("batch"), queue_}};
  // The body already has its own copy of the queue, so events captured while the request is under
  // way go into the next batch.
  queue_ = QJsonArray();
  QNetworkRequest request(QUrl(settings_.host + QStringLiteral("/batch")));
  request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
  QNetworkReply* reply = network_.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
  QObject::connect(reply, &QNetworkReply::finished, reply, [reply] {
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Without an HTTP answer the attribute is missing and toInt gives 0, so a network failure is
    // logged here too, as status 0.
    if (status < 200 || status > 299) {
      logger().warning(QStringLiteral("⚠️ Analytics batch not delivered (status %1)").arg(status), reply->errorString());
    }
    reply->deleteLater();
  });
}

}  // namespace app
