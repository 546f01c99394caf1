// One voice recording as the user makes it on the record screen: the start
// with consent reaches the runner's real recorder (a 440 Hz tone is the
// microphone), the clock ticks, the stop keeps a local copy and uploads the
// file into the library of the fake service, the list is fetched again, and
// the uploaded bytes play back.
#include "FakeService.h"
#include "Ffprobe.h"
#include "LibraryTestKit.h"
#include "PrivateSoundServer.h"
#include "TestWait.h"

#include "engine/BinaryMessenger.h"
#include "engine/ChannelNames.h"
#include "engine/EventChannel.h"
#include "engine/MethodChannel.h"
#include "features/library/LibraryProvider.h"
#include "services/Preferences.h"
#include "features/team/TeamProvider.h"
#include "features/voice_recorder/RecordScreen.h"
#include "features/voice_recorder/RecorderProvider.h"
#include "platform/capture/PulseConnection.h"
#include "runner/channels/SoundLevelStreamHandler.h"
#include "runner/channels/VoiceRecorderChannel.h"
#include "services/ApiClient.h"
#include "services/AuthCallbackRelay.h"
#include "services/AuthService.h"
#include "services/FileUploadHelper.h"
#include "services/LocalRecordingsService.h"
#include "services/UrlLauncher.h"
#include "widgets/CustomToast.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// SetUp puts this id into the team list, and the first test expects it back in the upload's
// teamId.
constexpr const char* kTeam = "team_4b81d0e2";  // the demo seed's team

// Given to AuthService so that no sign-in step opens a real browser during the test; a request to
// open a page is reported as failed.
class NoBrowser : public app::UrlLauncher {
 public:
  bool openUrl(const QUrl&) override { return false; }
};

struct Probed {
  QString codec;
  double duration = 0;
  QString error;
};

Probed probe(const QString& path) {
  Probed p;
  const auto root = testsupport::ffprobeJson(path, QStringLiteral("stream=codec_name:format=duration"), &p.error);
  if (!root) return p;
  p.duration = (*root)["format"].toObject()["duration"].toString().toDouble();
  p.codec = (*root)["streams"].toArray().first().toObject()["codec_name"].toString();
  return p;
}

// Members are destroyed in reverse order of declaration, so the sound server is declared first to
// outlast the connection, and the messenger comes before the objects that use its endpoints. Keep
// that order when adding members.
class VoiceRecorderEndToEnd : public testsupport::FakeServiceTest {
 protected:
  void SetUp() override {
    FakeServiceTest::SetUp();
    ASSERT_TRUE(sound.start());
    // vmic is the sine source loaded by the sound member. The recorder is given no source name
    // here, so the tone has to be the server's default source.
    sound.pactl({"set-default-source", "vmic"});
    connection = std::make_unique<platform::capture::PulseConnection>(QStringLiteral("voice e2e"), sound.server());
    recorderChannel = std::make_unique<runner::VoiceRecorderChannel>(messenger.runner(), *connection);
    engine::EventChannel(messenger.runner(), QString::fromLatin1(engine::channels::kSoundLevel))
        .setStreamHandler(std::make_shared<runner::SoundLevelStreamHandler>());
    // The same map answers whatever method is called, with all three permissions granted, so the
    // start is not held up by a permission question.
    engine::MethodChannel(messenger.runner(), QString::fromLatin1(engine::channels::kPermissions))
        .setMethodCallHandler([](const engine::MethodCall&, const engine::MethodResult& result) {
          result.success(QVariantMap{{"microphone", true}, {"screenCapture", true}, {"accessibility", true}});
        });

    sessiontest::initializeConfig(service().apiBaseUrl());
    api = std::make_unique<app::ApiClient>(keychain.service());
    // Blocks until the token is stored, before the objects that share this ApiClient are built.
    QCoro::waitFor(api->saveToken(QStringLiteral("demo-token")));
    auth = std::make_unique<app::AuthService>(*api, browser, relay);
    library = std::make_unique<app::LibraryProvider>(*preferences.store, api.get());
    teams = std::make_unique<app::TeamProvider>(*auth, *preferences.store);
    // The list is set directly instead of being fetched. The two ids differ, so the later check on
    // the upload shows that teamId was sent and not _id.
    teams->setTeams({app::TeamFromAPI::fromJson(QJsonObject{
        {"_id", "id_demo"}, {"teamId", kTeam}, {"name", "Demo"}, {"createdAt", "2024-01-08T09:12:44Z"}})});
    recorder = std::make_unique<app::RecorderProvider>(library->pendingItemStore(), &messenger.app());
    // The copies go below the temporary folder, so the test can expect exactly one file there and
    // leaves the user's own documents alone.
    localCopies = std::make_unique<app::LocalRecordingsService>(*preferences.store,
                                                                dir.filePath(QStringLiteral("Documents")));
    app::AudioService::setEffectPlayer([](const QString&, double) {});

    app::RecordScreenLogic::Services s;
    s.messenger = &messenger.app();
    s.recorder = recorder.get();
    s.library = library.get();
    s.teams = teams.get();
    // Consent is given at once but counted, so a test can check that one start asks exactly once.
    s.askConsent = [this](QWidget*) -> QCoro::Task<bool> {
      ++consents;
      co_return true;
    };
    s.audio.localRecordings = localCopies.get();
    // The strings are taken by value because this is a coroutine: it can be suspended after the
    // caller's arguments are gone. The helper lives in the coroutine's frame and so lasts until
    // the awaited upload has ended.
    s.audio.upload = [this](QString type, QString name, QString path, QString folder, QString team) -> QCoro::Task<app::File> {
      app::FileUploadHelper helper(*api);
      auto uploading = helper.uploadFile(type, name, path, folder, team);
      const app::FinalizeUploadResponse answer = co_await uploading;
      co_return answer.file;
    };
    window.resize(1000, 700);
    screen = new app::RecordScreen(s, {}, &window);
    screen->resize(window.size());
    window.show();
  }
  void TearDown() override {
    // The screen works with raw pointers to the services above, so it goes while they are all
    // alive. Deleting it also takes it out of the window's children, so the window does not delete
    // it again. If SetUp stopped early, the pointer is still null and this does nothing.
    delete screen;
    // The effect player is set through a static function, so the one from SetUp would otherwise
    // outlast this fixture.
    app::AudioService::setEffectPlayer({});
    recorderChannel.reset();
  }
  // Events are drained first so that a button which has just been shown or enabled is up to date.
  // The ASSERT returns only from this helper: the calling test goes on and fails again at its next
  // wait.
  void click(const char* name) {
    testsupport::drainEvents();
    auto* button = window.findChild<QAbstractButton*>(QString::fromLatin1(name));
    ASSERT_TRUE(button && button->isVisible()) << name;
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // The method must match exactly, but the path only has to contain the part: "/v2/files" also
  // finds "/v2/files/upload/...". The service's order is kept, so last() is the latest match.
  QJsonArray requestsTo(const QString& method, const QString& part) {
    QJsonArray out;
    for (const QJsonValue& r : service().requests()) {
      if (r["method"].toString() == method && r["path"].toString().contains(part)) out.append(r);
    }
    return out;
  }

  PrivateSoundServer sound{{"module-sine-source source_name=vmic rate=48000 frequency=440"}};
  std::unique_ptr<platform::capture::PulseConnection> connection;
  engine::BinaryMessenger messenger;
  std::unique_ptr<runner::VoiceRecorderChannel> recorderChannel;
  QTemporaryDir dir;
  librarytest::OwnPreferences preferences;
  sessiontest::MemorySecureStore keychain;
  sessiontest::LogCapture log;
  std::unique_ptr<app::ApiClient> api;
  NoBrowser browser;
  app::AuthCallbackRelay relay;
  std::unique_ptr<app::AuthService> auth;
  std::unique_ptr<app::LibraryProvider> library;
  std::unique_ptr<app::TeamProvider> teams;
  std::unique_ptr<app::RecorderProvider> recorder;
  std::unique_ptr<app::LocalRecordingsService> localCopies;
  QWidget window;
  app::RecordScreen* screen = nullptr;
  int consents = 0;
};

}  // namespace

TEST_F(VoiceRecorderEndToEnd, ARecordingReachesTheLibraryAndPlaysBack) {
  click("recordToggleButton");
  ASSERT_TRUE(testsupport::waitUntil([&] { return recorder->isRecording(); }, 10000));
  EXPECT_EQ(consents, 1);
  // Read while the recording runs, and kept because the end of the test checks that this very file
  // is gone.
  const QString path = screen->logic().audioService().currentRecordingPath().value_or(QString());
  EXPECT_TRUE(QRegularExpression(QStringLiteral("/recording_\\d{13}\\.m4a$")).match(path).hasMatch()) << path.toStdString();
  // The level stream runs and the clock ticks while the tone is recorded.
  QList<QList<double>> levels;
  QObject::connect(&screen->logic().audioService(), &app::AudioService::levelsChanged,
                   [&](const QList<double>& l) { levels << l; });
  ASSERT_TRUE(testsupport::waitUntil([&] { return recorder->elapsedSeconds() >= 4; }, 15000));
  // The pattern holds for one-digit seconds: 4 elapsed seconds give "00:04".
  EXPECT_EQ(window.findChild<QLabel*>("recordingTimerClock")->text(), QString("00:0%1").arg(recorder->elapsedSeconds()));
  ASSERT_FALSE(levels.isEmpty());
  for (const auto& l : levels) EXPECT_EQ(l.size(), 120);

  // From here the log holds only what the stop causes. Without this, list fetches from before the
  // stop would be mixed in with the one measured below.
  service().clearRequests();
  click("recordingStop");
  // The checks below do not wait again, so they rely on the upload and the new list fetch being
  // over once isBusy() turns false.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !screen->logic().isBusy(); }, 60000));
  EXPECT_FALSE(recorder->isRecording());
  EXPECT_EQ(recorder->elapsedSeconds(), 0);

  // The file in the library, named after the time, as an M4A.
  ASSERT_EQ(library->files().data.size() >= 1, true);
  const app::File& file = library->files().data.first();
  // Only the shape is checked, for example "9:05am Monday, 8 January 2024.m4a", so a minute that
  // passes during the recording cannot fail the test.
  EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{1,2}:\\d{2}(am|pm) \\w+day, \\d{1,2} \\w+ \\d{4}\\.m4a$"))
                  .match(file.name)
                  .hasMatch())
      << file.name.toStdString();
  // This asks the service what it stored, so the values do not come from the app's own view of the
  // upload.
  const QJsonObject upload = QJsonDocument::fromJson(service().request("GET", "/__control/uploads/" + file.id).body).object();
  EXPECT_EQ(upload["name"].toString(), file.name);
  EXPECT_EQ(upload["contentType"].toString(), "audio/x-m4a");
  EXPECT_EQ(upload["teamId"].toString(), kTeam);
  EXPECT_EQ(upload["folderId"].toString(), "recents");
  bool toastShown = false;
  // The search covers the window's children at every depth, and one matching toast among several
  // is enough.
  for (auto* t : window.findChildren<app::CustomToast*>()) toastShown |= t->content().message == "Recording saved successfully";
  EXPECT_TRUE(toastShown);

  // Page 1 of the list is fetched again half a second after the upload.
  const QJsonArray finalized = requestsTo("POST", "/v2/files/upload/finalize/");
  // Exactly one finalize means that the recording was uploaded once. It is an ASSERT because
  // finalized[0] is read below.
  ASSERT_EQ(finalized.size(), 1);
  QJsonArray lists;
  // requestsTo() matches part of a path, so the exact path is compared again here to drop the
  // requests below "/v2/files/".
  for (const QJsonValue& r : requestsTo("GET", "/v2/files")) {
    if (r["path"].toString() == "/v2/files" && r["query"].toObject()["page"].toString() == "1") lists.append(r);
  }
  ASSERT_FALSE(lists.isEmpty());
  // The last fetch is compared, since an earlier one may also be in the log. A finalize at 100.0
  // needs a list request at 100.5 or later.
  EXPECT_GE(lists.last()["at"].toDouble() - finalized[0]["at"].toDouble(), 0.5);

  // A local copy stays, and the uploaded bytes are the recording, playable.
  const QStringList copies = QDir(localCopies->folderPath()).entryList(QDir::Files);
  EXPECT_EQ(copies.size(), 1);
  const QByteArray bytes = service().request("GET", "/__control/uploads/" + file.id + "/file").body;
  // The recorder's own file is spent once uploaded; the local copy holds the same bytes.
  EXPECT_FALSE(QFileInfo::exists(path));
  ASSERT_EQ(copies.size(), 1);
  QFile kept(QDir(localCopies->folderPath()).filePath(copies.first()));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(bytes, kept.readAll());
  const QString played = dir.filePath("uploaded.m4a");
  {
    // The inner block closes the file, which flushes Qt's write buffer, before ffprobe reads it.
    QFile out(played);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(bytes);
  }
  const Probed p = probe(played);
  ASSERT_TRUE(p.error.isEmpty()) << p.error.toStdString();
  EXPECT_EQ(p.codec, "aac");
  // A loose bound: the clock had reached at least 4 seconds, and this only rules out an empty or
  // badly cut file.
  EXPECT_GT(p.duration, 1.0);
}

TEST_F(VoiceRecorderEndToEnd, CancelLeavesNothingBehind) {
  click("recordToggleButton");
  ASSERT_TRUE(testsupport::waitUntil([&] { return recorder->isRecording(); }, 10000));
  // The optional is dereferenced without a check, which relies on the wait above having seen the
  // recording run.
  const QString path = *screen->logic().audioService().currentRecordingPath();
  ASSERT_TRUE(testsupport::waitUntil([&] { return recorder->elapsedSeconds() >= 2; }, 10000));
  click("recordingCancel");
  QWidget* discard = nullptr;
  ASSERT_TRUE(testsupport::waitUntil([&] {
    // Cancel asks for confirmation first. More than one button may carry this name, so only a
    // visible one is taken, and the wait goes on until there is one.
    for (auto* b : window.findChildren<QAbstractButton*>("recordingCancelDiscard")) {
      if (b->isVisible()) discard = b;
    }
    return discard != nullptr;
  }));
  QTest::mouseClick(static_cast<QAbstractButton*>(discard), Qt::LeftButton);
  ASSERT_TRUE(testsupport::waitUntil([&] { return !recorder->isRecording(); }, 10000));
  // Waited for separately, because the file may still be there for a moment after the recording
  // state has ended.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !QFile::exists(path); }, 10000));
  // The part ends in a slash and so covers every upload step below that path, finalize included.
  EXPECT_TRUE(requestsTo("POST", "/v2/files/upload/").isEmpty());
}
