#pragma once

#include "services/AnalyticsClient.h"
#include "utils/ClockTimer.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QUrl>

namespace app {

// Our product-analytics client: events are queued and posted in batches to
// "<host>/batch" as {"api_key": <project key>, "batch": [...]}, when the
// queue reaches the flush threshold or the flush interval has passed.
class HttpAnalyticsClient : public AnalyticsClient {
 public:
  struct Settings {
    QString host;        // e.g. "https://analytics.example"
    QString projectKey;  // four-character prefix and 43 letters and digits
    int flushAt = 20;
    std::chrono::milliseconds flushInterval{30000};
  };

  explicit HttpAnalyticsClient(Settings settings);
  ~HttpAnalyticsClient() override;

  void capture(const QString& event, const QJsonObject& properties) override;
  void screen(const QString& name) override;
  void identify(const QString& distinctId, const QJsonObject& set, const QJsonObject& setOnce) override;
  void reset() override;

  // Posts what is queued now.
  void flush();
  int queued() const { return int(queue_.size()); }

 private:
  void enqueue(const QString& event, QJsonObject properties);

  Settings settings_;
  QString distinctId_;
  QJsonArray queue_;
  ClockTimer flushTimer_;
  QNetworkAccessManager network_;
};

}  // namespace app
