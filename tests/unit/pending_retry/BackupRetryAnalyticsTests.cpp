/*
 * Checks the names and properties of the three events a backup retry reports: started, success and
 * failed. A recording client is installed in the shared analytics service and writes what it
 * captures into a vector owned by the test. The tracking calls then run one after another on the
 * same failed item, so the position in the vector tells which call made an event. The service
 * outlives the test, so the client has to be taken out again before the vector goes.
 */
#include "LibraryTestKit.h"

#include "features/recording/BackupRetryAnalytics.h"
#include "services/AnalyticsClient.h"
#include "services/AnalyticsService.h"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

class RecordingClient : public app::AnalyticsClient {
 public:
  struct Captured {
    QString event;
    QJsonObject properties;
  };
  explicit RecordingClient(std::vector<Captured>* out) : out_(out) {}
  // Stores through a pointer because the service takes ownership of the client, while the test
  // still has to read the events after that client is gone.
  void capture(const QString& event, const QJsonObject& properties) override { out_->push_back({event, properties}); }
  void screen(const QString&) override {}
  void identify(const QString&, const QJsonObject&, const QJsonObject&) override {}
  void reset() override {}

 private:
  std::vector<Captured>* out_;
};

TEST(BackupRetryAnalytics, EventsCarryTheItemsPropertiesAndTheirOwn) {
  std::vector<RecordingClient::Captured> captured;
  app::AnalyticsService::instance().initialize(std::make_unique<RecordingClient>(&captured));
  // Drops whatever initialize() may have captured, so that indexes 0 to 2 belong to the three
  // calls below.
  captured.clear();
  app::PendingItem item = librarytest::makePendingItem("rec_a", app::PendingItemState::failed);
  item.retryCount = 4;
  item.localBackupPath = QStringLiteral("/b/rec.m4a");
  // 3,670,016 bytes, which divided by 1024 * 1024 gives exactly the 3.5 expected in file_size_mb.
  item.fileSize = 3 * 1024 * 1024 + 512 * 1024;
  app::BackupRetryAnalytics analytics;
  QCoro::waitFor(analytics.trackRetryStarted(item, QStringLiteral("desktop")));
  QCoro::waitFor(analytics.trackRetrySuccess(QStringLiteral("file_9"), item, QStringLiteral("local_backup"), QStringLiteral("desktop")));
  QCoro::waitFor(analytics.trackRetryFailed(QStringLiteral("Local backup not found"), QStringLiteral("no_backup"), item,
                                            QStringLiteral("desktop")));
  // Comes before the assertions, as a failing ASSERT returns at once and would leave the service
  // with a client pointing at a dead vector.
  app::AnalyticsService::instance().initialize(nullptr);

  ASSERT_EQ(captured.size(), 3u);
  EXPECT_EQ(captured[0].event, QStringLiteral("backup-retry-started"));
  EXPECT_EQ(captured[1].event, QStringLiteral("backup-retry-success"));
  EXPECT_EQ(captured[2].event, QStringLiteral("backup-retry-failed"));
  const QJsonObject& base = captured[0].properties;
  EXPECT_EQ(base["source"].toString(), QStringLiteral("desktop"));
  EXPECT_EQ(base["platform"].toString(), QStringLiteral("macos"));
  EXPECT_EQ(base["item_id"].toString(), QStringLiteral("rec_a"));
  EXPECT_EQ(base["item_type"].toString(), QStringLiteral("recording"));
  EXPECT_EQ(base["retry_count"].toInteger(), 4);
  EXPECT_TRUE(base["has_local_backup"].toBool());
  EXPECT_FALSE(base["has_segment_backup"].toBool());
  EXPECT_DOUBLE_EQ(base["file_size_mb"].toDouble(), 3.5);
  EXPECT_EQ(captured[1].properties["recovery_method"].toString(), QStringLiteral("local_backup"));
  EXPECT_EQ(captured[1].properties["file_id"].toString(), QStringLiteral("file_9"));
  EXPECT_EQ(captured[2].properties["error_type"].toString(), QStringLiteral("no_backup"));
  EXPECT_EQ(captured[2].properties["error_message"].toString(), QStringLiteral("Local backup not found"));
}

}  // namespace
