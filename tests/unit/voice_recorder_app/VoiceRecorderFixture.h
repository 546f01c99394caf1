/*
 * Holds the objects a recording view depends on and hands them out through services(), as pointers
 * to the fixture's own members plus lambdas for consent and upload. Those lambdas read `consent`
 * and `failUpload` when they are called, so a test can change the answer midway, and they note
 * their calls in `consentAsked` and `uploads`. A test works on widgets under `window`: click()
 * presses them, settle() moves the virtual clock until a condition holds, and toasts() and modal()
 * read back what the user would see.
 */
#pragma once

// The voice recorder's holders and controller services against a scripted
// runner on virtual time, for the views that show a recording: a team, an
// empty library, consent and upload answers the test sets, and helpers that
// click and wait like a user.
#include "FakeVoiceRecorderRunner.h"
#include "LibraryTestKit.h"
#include "RecordingFakes.h"
#include "TestWait.h"
#include "VoiceTestKit.h"

#include "features/library/LibraryProvider.h"
#include "services/Preferences.h"
#include "features/team/TeamProvider.h"
#include "features/voice_recorder/AudioService.h"
#include "features/voice_recorder/RecordScreenLogic.h"
#include "features/voice_recorder/RecorderProvider.h"
#include "services/ApiClient.h"
#include "services/AppException.h"
#include "services/AuthCallbackRelay.h"
#include "services/AuthService.h"
#include "services/LocalRecordingsService.h"
#include "services/UrlLauncher.h"
#include "widgets/CustomToast.h"
#include "widgets/DesktopModal.h"

#include <QAbstractButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace voicetest {

class NoBrowser : public app::UrlLauncher {
 public:
  bool openUrl(const QUrl&) override { return false; }
};

class VoiceRecorderFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sessiontest::initializeConfig(QStringLiteral("http://127.0.0.1:%1/v2").arg(sessiontest::closedLoopbackPort()));
  }
  void SetUp() override {
    app::AudioService::setEffectPlayer([this](const QString& asset, double volume) {
      effects << asset + QStringLiteral("@") + QString::number(volume);
    });
    teams.setTeams({app::TeamFromAPI::fromJson(QJsonObject{
        {"_id", "id_team_a"}, {"teamId", "team_a"}, {"name", "A"}, {"createdAt", "2024-01-08T09:12:44Z"}})});
    window.resize(1000, 700);
  }
  void TearDown() override {
    // The player set in SetUp captures `this` and is installed through a static call, so it has to
    // be replaced before the fixture is destroyed.
    app::AudioService::setEffectPlayer({});
  }
  app::RecordScreenLogic::Services services() {
    app::RecordScreenLogic::Services s;
    s.messenger = &messenger.app();
    s.recorder = &recorder;
    s.library = &library;
    s.teams = &teams;
    s.permissions = &permissions;
    // The capture lives in the closure, not in the coroutine frame: a co_await added before
    // `consent` is read would need the closure to be still alive on resumption.
    s.askConsent = [this](QWidget*) -> QCoro::Task<bool> {
      ++consentAsked;
      co_return consent;
    };
    s.audio.localRecordings = &localCopies;
    s.audio.upload = [this](QString type, QString name, QString path, QString folder, QString team) -> QCoro::Task<app::File> {
      uploads << QStringList{type, name, path, folder, team};
      // The call is noted before this throw, so `uploads` counts failed attempts too. The
      // exception reaches the caller where it awaits the task.
      if (failUpload) throw app::AppException(QStringLiteral("HTTP 503"));
      co_return librarytest::makeFile(QStringLiteral("file_rec1"), name);
    };
    return s;
  }

  template <typename T>
  T* child(const char* name) const {
    return window.findChild<T*>(QString::fromLatin1(name));
  }
  void click(const char* name, QWidget* inside = nullptr) {
    testsupport::drainEvents();
    auto* button = (inside ? inside : &window)->findChild<QAbstractButton*>(QString::fromLatin1(name));
    // A failed ASSERT leaves only this helper; the test itself goes on after click() returns.
    ASSERT_NE(button, nullptr) << name;
    ASSERT_TRUE(button->isVisible()) << name;
    QTest::mouseClick(button, Qt::LeftButton);
  }
  void settle(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    // The qualified name is needed because this member hides the free function of the same name.
    voicetest::settle(time.clock, done, limit);
  }
  QStringList toasts() const {
    QStringList out;
    for (auto* t : window.findChildren<app::CustomToast*>()) out << t->content().message;
    return out;
  }
  // The dialog on screen; closed ones may linger until deleted.
  app::DesktopModal* modal() const {
    for (auto* m : window.findChildren<app::DesktopModal*>()) {
      if (m->isVisible()) return m;
    }
    return nullptr;
  }
  // The runner "writes" the file the last start named.
  void writeRecording() {
    // The path is known only after a start, so call this once recording has begun. The content is
    // 8192 filler bytes, not audio.
    QFile f(runner.recordingPath);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(8192, 'm'));
  }

  // Members are built in this order and destroyed in reverse. Later ones take references or
  // pointers to earlier ones, such as `recorder` to `library` and `messenger`, so moving a line
  // can hand out an object that does not exist yet.
  QTemporaryDir dir;
  librarytest::OwnPreferences preferences;
  app::LocalRecordingsService localCopies{*preferences.store, dir.filePath(QStringLiteral("Documents"))};
  librarytest::VirtualTime time;
  librarytest::LogCapture log;
  engine::BinaryMessenger messenger;
  FakeVoiceRecorderRunner runner{messenger};
  recordingtest::ScriptedPermissions permissions;
  app::ApiClient client;
  NoBrowser browser;
  app::AuthCallbackRelay relay;
  app::AuthService auth{client, browser, relay};
  app::TeamProvider teams{auth, *preferences.store};
  app::LibraryProvider library{*preferences.store, &client};
  app::RecorderProvider recorder{library.pendingItemStore(), &messenger.app()};
  QWidget window;
  int consentAsked = 0;
  bool consent = true;
  bool failUpload = false;
  QList<QStringList> uploads;
  QStringList effects;
};

}  // namespace voicetest
