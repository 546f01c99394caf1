#include "ChannelCall.h"
#include "BackupFolder.h"
#include "FMP4Source.h"
#include "TestWait.h"

#include "engine/BinaryMessenger.h"
#include "engine/MethodChannel.h"
#include "runner/channels/RecordingRecoveryChannel.h"
#include "runner/support/RunnerLog.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

using namespace segmenttest;
using engine::MethodResponse;

namespace {

const QString kVideoId = "6f1c2b1e-8a44-4d0e-9a51-0c9a3b7e2d10";
const QString kAudioId = "0b7e3c55-1f2a-4c6d-8e9f-a1b2c3d4e5f6";

QStringList lines;
void captureLine(const QString& line) { lines << line; }

struct Channel {
  explicit Channel(const runner::SegmentBackupLocations& locations) : handler(messenger.runner(), locations) {
    runner::setConsoleSink(captureLine);
    lines.clear();
  }
  ~Channel() { runner::setConsoleSink(nullptr); }

  MethodResponse call(const QString& method, const QVariant& arguments = {}) {
    const std::optional<MethodResponse> response =
        testsupport::callChannel(messenger.app(), QStringLiteral("io.vantrel.app.recording_recovery"), method, arguments, 30000);
    EXPECT_TRUE(response) << method.toStdString();
    return response.value_or(MethodResponse{});
  }

  engine::BinaryMessenger messenger;
  runner::RecordingRecoveryChannel handler;
};

QDateTime at(qint64 msecs) { return QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC); }

}  // namespace

TEST(RecoveryChannel, ListsEachBackupInItsWireForm) {
  BackupRoots roots;
  Channel channel(roots.locations());
  EXPECT_EQ(channel.call("getIncompleteRecordings").value.toList(), QVariantList{});
  EXPECT_TRUE(lines.contains("🔄 Found 0 incomplete recordings for recovery"));

  const QList<QByteArray> six{"m0", "m1", "m2", "m3", "m4", "m5"};
  auto video = BackupFolder::make(roots.appSupportRoot(), kVideoId, "init", six, at(1'765'000'000'000));
  video.record.fileId = QStringLiteral("file_42");
  video.write();
  auto audio = BackupFolder::make(roots.cachesRoot(), kAudioId, "init", six, at(1'765'000'100'000));
  audio.record.recordingType = runner::SegmentBackupRecordingType::audioOnly;
  audio.write();

  const QVariantList items = channel.call("getIncompleteRecordings").value.toList();
  ASSERT_EQ(items.size(), 2);
  // Newest change first; six segments are 60 s whatever the recording type.
  // (The record keeps whole seconds.)
  EXPECT_EQ(items[0].toMap(), (QVariantMap{{"id", kAudioId},
                                           {"fileId", QVariant()},
                                           {"teamId", "team-1"},
                                           {"folderId", "folder-1"},
                                           {"fileName", audio.record.fileName},
                                           {"segmentCount", qint64(6)},
                                           {"estimatedDuration", 60.0},
                                           {"lastModified", 1'765'000'100.0},
                                           {"recordingType", "audioOnly"}}));
  const QVariantMap first = items[1].toMap();
  EXPECT_EQ(first["fileId"], "file_42");
  EXPECT_EQ(first["recordingType"], "video");
  EXPECT_DOUBLE_EQ(first["lastModified"].toDouble(), 1'765'000'000.0);
  EXPECT_TRUE(lines.contains("🔄 Found 2 incomplete recordings for recovery"));
}

TEST(RecoveryChannel, RebuildsOffTheMainThreadAndAnswersThePathOrNull) {
  BackupRoots roots;
  const auto& source = videoSource();
  BackupFolder::make(roots.appSupportRoot(), kVideoId, source.init, source.media, at(1'765'000'000'000)).write();
  Channel channel(roots.locations());

  const MethodResponse rebuilt = channel.call("recoverRecording", QVariantMap{{"recordingId", kVideoId}});
  ASSERT_EQ(rebuilt.value.typeId(), QMetaType::QString);
  const QString path = rebuilt.value.toString();
  EXPECT_TRUE(QFileInfo(path).isFile());
  EXPECT_EQ(countMedia(path).videoFrames, 6 * 24);
  EXPECT_TRUE(lines.contains("✅ Recording recovered successfully: " + path));

  const MethodResponse unknown = channel.call("recoverRecording", QVariantMap{{"recordingId", kAudioId}});
  EXPECT_FALSE(unknown.isError());
  EXPECT_TRUE(unknown.value.isNull());
  EXPECT_TRUE(lines.contains("❌ Failed to recover recording: " + kAudioId));
}

TEST(RecoveryChannel, ArgumentRules) {
  BackupRoots roots;
  BackupFolder::make(roots.appSupportRoot(), kVideoId, "init", {"m0"}, QDateTime::currentDateTimeUtc()).write();
  Channel channel(roots.locations());
  struct Case {
    const char* method;
    QVariant arguments;
  };
  for (const Case& c : {Case{"recoverRecording", QVariant()}, Case{"recoverRecording", QVariantMap{{"recordingId", 7}}},
                        Case{"cleanupRecording", QVariantMap{}}, Case{"cleanupRecording", QString(kVideoId)}}) {
    SCOPED_TRACE(c.method);
    const MethodResponse response = channel.call(c.method, c.arguments);
    ASSERT_TRUE(response.isError());
    EXPECT_EQ(response.code, "INVALID_ARGS");
    EXPECT_EQ(response.message, "Missing recordingId");
    EXPECT_TRUE(response.details.isNull());
  }
  EXPECT_TRUE(QDir(roots.appSupportRoot()).exists(kVideoId)) << "a refused call touches nothing";

  for (const QVariant& arguments : {QVariant(), QVariant(QVariantMap{{"days", "30"}}), QVariant(QVariantMap{{"days", 2}})}) {
    lines.clear();
    EXPECT_EQ(channel.call("cleanupOldRecordings", arguments).value, true);
    const int days = arguments.toMap().value("days").typeId() == QMetaType::Int ? 2 : 7;
    EXPECT_TRUE(lines.contains(QStringLiteral("🗑️ Cleaning up recordings older than %1 days").arg(days)));
  }
  EXPECT_TRUE(QDir(roots.appSupportRoot()).exists(kVideoId)) << "a fresh backup outlives the age cut";

  EXPECT_EQ(channel.call("cleanupRecording", QVariantMap{{"recordingId", kVideoId}}).value, true);
  EXPECT_FALSE(QDir(roots.appSupportRoot()).exists(kVideoId));
  EXPECT_EQ(channel.call("cleanupRecording", QVariantMap{{"recordingId", kVideoId}}).value, true);
  EXPECT_TRUE(channel.call("listRecordings").isNotImplemented());
}
