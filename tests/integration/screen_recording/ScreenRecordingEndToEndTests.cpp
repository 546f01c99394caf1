// A screen recording from the app's calls to the file on the service: the
// recorder channels, the real recorder on the test display and sound server,
// and the real upload engine against the fake service.
#include "FakeService.h"
#include "InstantSecureStore.h"
#include "ChannelCall.h"
#include "TestWait.h"

#include "engine/BinaryMessenger.h"
#include "platform/capture/PulseConnection.h"
#include "runner/backup/SegmentBackupManager.h"
#include "runner/channels/MacRecorderChannel.h"
#include "runner/channels/ScreenCaptureChannel.h"
#include "runner/recording/MacRecorderManager.h"
#include "runner/support/RunnerSettings.h"
#include "runner/upload/MacNativeApiClient.h"
#include "runner/upload/MacNativeBackgroundUploadManager.h"
#include "runner/upload/MacNativeUploadSessionStorage.h"
#include "runner/upload/NativeUploadAdapter.h"
#include "runner/upload/UploadNotificationCenter.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace runner;

namespace {

// The defaults describe a file in which nothing was found, so a missing track fails the checks on
// size, length or loudness instead of passing unnoticed.
struct Probe {
  bool decodes = false;
  int width = 0, height = 0;
  double videoDuration = 0, audioDuration = 0;
  double audioStart = 0;
  // Starts at the level of silence, so a file without an audio track, for which no volume is
  // reported, counts as silent.
  double meanVolumeDb = -91;
  QString errors;
};

// Blocks for up to 120 seconds, then returns standard output. Standard error and the exit code are
// handed back only to callers that pass somewhere to put them.
QString run(const QString& program, const QStringList& args, QString* errors = nullptr, int* code = nullptr) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(120000);
  if (errors) *errors = QString::fromUtf8(p.readAllStandardError());
  if (code) *code = p.exitCode();
  return QString::fromUtf8(p.readAllStandardOutput());
}

// What a player finds in the file: both tracks' lengths, whether every
// packet decodes, and how loud the audio is (silence is about -91 dB).
Probe probe(const QString& path) {
  Probe p;
  const QJsonObject root = QJsonDocument::fromJson(
                               run("ffprobe", {"-v", "error", "-show_entries",
                                               "stream=codec_type,width,height,duration,start_time", "-of", "json", path})
                                   .toUtf8())
                               .object();
  // Streams are told apart by type, not by position, so the order of the tracks in the file does
  // not matter.
  for (const QJsonValue& s : root.value("streams").toArray()) {
    const QJsonObject o = s.toObject();
    if (o.value("codec_type").toString() == "video") {
      p.width = o.value("width").toInt();
      p.height = o.value("height").toInt();
      // ffprobe writes durations and start times as JSON strings but sizes as numbers, hence the
      // detour through toString; a missing value becomes 0.
      p.videoDuration = o.value("duration").toString().toDouble();
    } else if (o.value("codec_type").toString() == "audio") {
      p.audioDuration = o.value("duration").toString().toDouble();
      p.audioStart = o.value("start_time").toString().toDouble();
    }
  }
  int code = 1;
  QString errors;
  // ffprobe decodes every frame (ffmpeg's null muxer would report the grab's
  // uneven frame times as errors of its own).
  run("ffprobe", {"-v", "error", "-count_frames", "-show_entries", "stream=nb_read_frames", "-of", "csv", path}, &errors,
      &code);
  // With "-v error" anything on standard error is a decoding complaint, so a zero exit code alone
  // is not enough. The width check rejects a file in which no video stream was found.
  p.decodes = code == 0 && errors.trimmed().isEmpty() && p.width > 0;
  p.errors = errors;
  QString volume;
  // volumedetect reports through ffmpeg's log on standard error, so that is the stream captured,
  // and the log level is left at its default because "-v error" would hide the report.
  run("ffmpeg", {"-i", path, "-map", "0:a", "-af", "volumedetect", "-f", "null", "-"}, &volume);
  const qsizetype at = volume.indexOf("mean_volume: ");
  // The label is 13 characters long with its trailing space. From "mean_volume: -21.3 dB" the cut
  // leaves "-21.3 dB", and the part before the first space gives -21.3.
  if (at >= 0) p.meanVolumeDb = volume.mid(at + 13).section(' ', 0, 0).toDouble();
  return p;
}

// Wires client, uploads, recorder and channels by hand around a temporary folder, and gives the
// recorder something to see and hear. Tests act through call() and read what came back from
// entryUpdates, for the recorder channel's events, and heard, for upload notification names.
class ScreenRecordingEndToEnd : public testsupport::FakeServiceTest {
 protected:
  QTemporaryDir dir;
  RunnerSettings settings{dir.filePath("settings.json")};
  testsupport::InstantSecureStore keychain;
  MacNativeApiClient client{settings, keychain};
  UploadNotificationCenter notifications;
  std::unique_ptr<MacNativeUploadSessionStorage> storage;
  std::unique_ptr<MacNativeBackgroundUploadManager> uploads;
  platform::capture::PulseConnection sound{QStringLiteral("screen-e2e")};
  std::unique_ptr<MacRecorderManager> recorder;
  engine::BinaryMessenger messenger;
  std::unique_ptr<MacRecorderChannel> recorderChannel;
  std::unique_ptr<ScreenCaptureChannel> screenChannel;
  std::vector<QVariantMap> entryUpdates;
  std::vector<QString> heard;
  QProcess movingScreen;
  QProcess tone;

  // The base set-up comes first because the client needs the service's address. The order after
  // that follows the dependencies: storage, uploads, recorder, channels, and last the picture and
  // the tone.
  void SetUp() override {
    FakeServiceTest::SetUp();
    client.configure(service().apiBaseUrl(), QStringLiteral("demo-token"));
    storage = std::make_unique<MacNativeUploadSessionStorage>(dir.path());
    uploads = std::make_unique<MacNativeBackgroundUploadManager>(client, *storage, notifications, dir.filePath("chunks"));
    QObject::connect(&notifications, &UploadNotificationCenter::posted,
                     [this](const QString& name, const QVariantMap&) { heard.push_back(name); });
    MacRecorderManager::Environment env;
    env.soundServer = &sound;
    env.notifications = &notifications;
    env.isApiConfigured = [this] { return client.baseUrl().has_value() && client.authToken().has_value(); };
    // Each delegate wraps the one upload manager; the temporary file id is set before the recorder
    // gets it, so the adapter has it before any chunk.
    env.makeNativeUploadDelegate = [this](MacUploadSourceType source, std::optional<QString> tempFileId) {
      auto adapter = std::make_shared<NativeUploadAdapter>(*uploads, source);
      adapter->setTempFileId(tempFileId);
      return std::shared_ptr<ChunkUploadDelegate>(adapter);
    };
    // Gives the id of the file behind a delegate's upload session, or nothing while there is no
    // session, which is how a recording gets from its pending id to the real one.
    env.nativeUploadFileId = [this](const ChunkUploadDelegate* d) -> std::optional<QString> {
      const auto* adapter = dynamic_cast<const NativeUploadAdapter*>(d);
      if (!adapter || !adapter->sessionId()) return std::nullopt;
      const auto session = uploads->getSession(*adapter->sessionId());
      return session ? std::optional<QString>(session->fileId) : std::nullopt;
    };
    env.makeBackup = [this] {
      return std::make_unique<SegmentBackupManager>(
          SegmentBackupLocations{dir.filePath("support"), std::nullopt, dir.filePath("tmp")});
    };
    recorder = std::make_unique<MacRecorderManager>(env);
    recorderChannel = std::make_unique<MacRecorderChannel>(messenger.runner(), *recorder,
                                                           [this](const QVariantMap& u) { entryUpdates.push_back(u); });
    recorderChannel->forwardUploadNotifications(notifications);
    screenChannel = std::make_unique<ScreenCaptureChannel>(messenger.runner(), *recorder);

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The dummy driver and -an keep ffplay off the sound server, so the tone below is the only
    // sound the test itself plays.
    environment.insert("SDL_AUDIODRIVER", "dummy");
    movingScreen.setProcessEnvironment(environment);
    // A moving pattern keeps the picture changing from frame to frame. It has no set length, so it
    // runs until TearDown kills it.
    movingScreen.start("ffplay", {"-v", "error", "-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=24", "-fs", "-an"});
    // A tone on the speakers: what the system-audio track records.
    tone.start("ffmpeg", {"-v", "error", "-re", "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=60",
                          "-f", "pulse", "default"});
    // The condition never holds, so this is a plain wait of 1.5 seconds, giving both players time
    // to start before a test records. The tests use the same idiom for their other fixed pauses.
    testsupport::waitUntil([] { return false; }, 1500);
  }

  // The channels refer to the recorder and the recorder's callbacks to the uploads, so they are
  // released in that order. heard and entryUpdates are still alive here for anything reported on
  // the way down.
  void TearDown() override {
    recorderChannel.reset();
    screenChannel.reset();
    recorder.reset();
    uploads.reset();
    for (QProcess* p : {&movingScreen, &tone}) {
      p->kill();
      p->waitForFinished();
    }
  }

  // Sends from the messenger's app end, while the channels are registered on its runner end, so a
  // test goes through the same argument and result conversion as the app.
  std::optional<engine::MethodResponse> call(const char* channel, const char* method, const QVariant& args = {}) {
    return testsupport::callChannel(messenger.app(), QString::fromLatin1(channel), QString::fromLatin1(method), args,
                                    60000);
  }
};

// Records for about twelve seconds, then checks three things: the events the app was told of, the
// local file, and the copy the service put together from the upload.
TEST_F(ScreenRecordingEndToEnd, AScreenRecordingWithAudioReachesTheServiceAndStaysOnDisk) {
  const auto display = call("io.vantrel.app.screen_capture", "selectScreenCaptureContent");
  ASSERT_TRUE(display && display->isSuccess());
  EXPECT_EQ(display->value.toMap().value("type"), "display");

  const QString path = dir.filePath("rec_1.mp4");
  const auto started = call("io.vantrel.app.mac_recorder", "startMacRecording",
                            QVariantMap{{"filePath", path},
                                        {"config", QVariantMap{{"recordingMode", "screen_with_audio"}}},
                                        {"teamId", "team_1"},
                                        {"folderId", "folder_1"},
                                        {"fileName", "Screen 1"}});
  ASSERT_TRUE(started && started->isSuccess()) << started->message.value_or("").toStdString();
  testsupport::waitUntil([] { return false; }, 300);
  ASSERT_FALSE(entryUpdates.empty());
  EXPECT_EQ(entryUpdates[0].value("event"), "started");
  // No upload session exists yet at this point, so the recording goes by a temporary id.
  EXPECT_TRUE(entryUpdates[0].value("fileId").toString().startsWith("pending_"));

  testsupport::waitUntil([] { return false; }, 1000);
  const auto status = call("io.vantrel.app.mac_recorder", "getMacRecordingStatus");
  ASSERT_TRUE(status && status->isSuccess());
  EXPECT_EQ(status->value.toMap().value("isRecording"), true);
  // About 1.3 seconds have been waited since the start, so half a second leaves room for a slow
  // first frame.
  EXPECT_GT(status->value.toMap().value("duration").toDouble(), 0.5);

  // With the 300 and 1000 ms waited above this makes 12.3 seconds, the video length expected
  // further down, give or take 1.5.
  testsupport::waitUntil([] { return false; }, 11000);
  const auto stopped = call("io.vantrel.app.mac_recorder", "stopMacRecording");
  ASSERT_TRUE(stopped && stopped->isSuccess()) << stopped->message.value_or("").toStdString();
  const QVariantMap result = stopped->value.toMap();
  EXPECT_EQ(result.value("filePath"), path);
  EXPECT_EQ(result.value("usedNativeUpload"), true);
  const QString fileId = result.value("nativeUploadFileId").toString();
  ASSERT_FALSE(fileId.isEmpty());
  ASSERT_TRUE(testsupport::waitUntil(
      [&] { return std::find(heard.begin(), heard.end(), kMacUploadCompleted) != heard.end(); }, 60000));
  // Lets updates still on their way through the channel arrive before the list is read.
  testsupport::waitUntil([] { return false; }, 100);

  // The app hears the recording's whole road, in order, the real id from the session on. The
  // stop returns once the upload is finalised, so "stopped" comes last.
  std::vector<QString> road;
  // Repeats in a row are folded into one, since the number of progress reports varies: started,
  // sessionReady, uploadProgress three times, uploadComplete, stopped becomes five entries. An
  // event that comes back after another one is kept and fails the comparison.
  for (const QVariantMap& u : entryUpdates) {
    const QString event = u.value("event").toString();
    if (road.empty() || road.back() != event) road.push_back(event);
    if (event != "started") EXPECT_EQ(u.value("fileId"), fileId) << event.toStdString();
  }
  EXPECT_EQ(road, (std::vector<QString>{"started", "sessionReady", "uploadProgress", "uploadComplete", "stopped"}));
  // The session update names the pending id next to the real one, which lets the app match it to
  // the entry it already shows.
  EXPECT_EQ(entryUpdates[1].value("tempFileId"), entryUpdates[0].value("fileId"));

  // Asks the fake service for the assembled file, so the check covers the bytes that arrived and
  // not just the completion notice.
  const testsupport::FakeService::Answer uploaded = service().request("GET", "/__control/multipart/" + fileId + "/file");
  ASSERT_EQ(uploaded.status, 200);
  QFile onService(dir.filePath("on_service.mp4"));
  ASSERT_TRUE(onService.open(QIODevice::WriteOnly));
  onService.write(uploaded.body);
  // Closing flushes the bytes to disk before ffprobe opens the file by its path.
  onService.close();

  // Both copies have to pass the same checks, so damage done in the upload shows as a failure of
  // the second file alone.
  for (const QString& file : {path, onService.fileName()}) {
    SCOPED_TRACE(file.toStdString());
    const Probe p = probe(file);
    EXPECT_TRUE(p.decodes) << p.errors.toStdString();
    EXPECT_EQ(p.width, 1920);
    EXPECT_EQ(p.height, 1080);
    // About the 12 s between start and stop, audio as long as the video.
    EXPECT_NEAR(p.videoDuration, 12.3, 1.5);
    EXPECT_NEAR(p.audioDuration, p.videoDuration, 0.5);
    // Equal lengths would not reveal a late audio track, so its start is checked as well.
    EXPECT_LT(p.audioStart, 0.2);
    // Far above the -91 dB of silence, so it fails if the track exists but the tone never reached
    // it.
    EXPECT_GT(p.meanVolumeDb, -40.0);
  }
}

}  // namespace
