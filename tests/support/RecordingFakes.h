#pragma once

#include <QCoroTimer>

// The runner's side of a recording or a dictation as the app's holders reach
// it, scripted per test: the recorder and picker, the HUD methods, the
// meeting detector, the dictation panel, paste and focused window, the
// permissions as the holders' gates read them, and a scripted microphone.
#include "engine/BinaryMessenger.h"
#include "engine/ChannelNames.h"
#include "engine/MethodChannel.h"
#include "features/desktop_integration/PermissionsService.h"
#include "features/desktop_integration/SoundService.h"
#include "features/dictation/DictationProvider.h"
#include "features/dictation/DictationRecorder.h"
#include "features/library/LibraryProvider.h"
#include "features/recording/MacRecordingProvider.h"
#include "services/Preferences.h"
#include "utils/Clock.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>

namespace app {
class TeamProvider;
}  // namespace app

namespace recordingtest {

// Holds the store as a base so that it exists before PermissionsService,
// which keeps a reference to it, is built.
struct PermissionsStore {
  std::unique_ptr<app::Preferences> store_ = app::Preferences::inMemory();
};

// Permissions as the test sets them; every call is written to `calls`.
class ScriptedPermissions : private PermissionsStore, public app::PermissionsService {
 public:
  ScriptedPermissions() : PermissionsService(nullptr, *store_) {}

  QCoro::Task<QVariantMap> checkPermissions() override {
    calls << QStringLiteral("checkPermissions");
    // A slow check keeps a dictation's start open until the test lets it go.
    while (holdCheck) co_await QCoro::sleepFor(std::chrono::milliseconds(5));
    co_return answer();
  }
  QCoro::Task<QVariantMap> checkPermissionsWithRefresh() override {
    calls << QStringLiteral("checkPermissionsWithRefresh");
    co_return answer();
  }
  QCoro::Task<bool> requestMicrophonePermission() override {
    calls << QStringLiteral("requestMicrophonePermission");
    if (grantMicrophoneOnRequest) microphone = true;
    co_return microphone;
  }
  QCoro::Task<bool> requestScreenCapturePermission() override {
    calls << QStringLiteral("requestScreenCapturePermission");
    if (grantScreenOnRequest) screen = true;
    co_return screen;
  }
  QCoro::Task<bool> forceRefreshScreenCapturePermission() override {
    calls << QStringLiteral("forceRefreshScreenCapturePermission");
    co_return screen;
  }
  QCoro::Task<std::optional<QString>> openSystemSettings(QString type) override {
    calls << QStringLiteral("openSystemSettings:") + type;
    co_return settingsInstead;
  }
  QVariantMap answer() const {
    QVariantMap all{{"microphone", microphone}, {"screenCapture", screen}, {"accessibility", true}};
    if (!details.isEmpty()) all.insert(QStringLiteral("details"), details);
    return all;
  }

  QVariantMap details;  // the answer's "details" when not empty
  std::optional<QString> settingsInstead;  // what "Open Settings" answers when it cannot open them
  bool microphone = true;
  bool screen = true;
  bool grantMicrophoneOnRequest = false;
  bool holdCheck = false;  // checkPermissions waits while set
  bool grantScreenOnRequest = false;
  QStringList calls;
};

// Start and stop sounds go nowhere while it lives: a test that records
// through the holder plays nothing on the test sound server.
struct SilentRecordingSounds {
  SilentRecordingSounds() { app::SoundService::setPlayer([](app::SoundService::Sound) {}); }
  ~SilentRecordingSounds() { app::SoundService::setPlayer({}); }
};

// Handlers on the runner's side of the recorder, picker, meeting-detection
// and (unless the test keeps its own) window-control channels. Each call is
// logged as "method" in arrival order; answers are success unless scripted.
class FakeRecordingRunner {
 public:
  explicit FakeRecordingRunner(engine::BinaryMessenger& messenger, bool withWindowControl = true) {
    std::vector<const char*> names{engine::channels::kMacRecorder, engine::channels::kScreenCapture,
                                   engine::channels::kMeetingDetection};
    if (withWindowControl) names.push_back(engine::channels::kWindowControl);
    for (const char* name : names) {
      const engine::MethodChannel channel(messenger.runner(), QString::fromLatin1(name));
      channel.setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
        calls << call.method;
        arguments[call.method] = call.arguments;
        log.push_back({call.method, call.arguments, app::Clock::current().now()});
        if (call.method == QLatin1String("stopMacRecording") && beforeStop) beforeStop();
        const auto held = holds.find(call.method);
        if (held != holds.end()) {
          held->second.push_back(result);
          return;
        }
        result.respond(answerFor(call.method));
      });
    }
  }

  engine::MethodResponse answerFor(const QString& method) const {
    const auto it = answers.find(method);
    if (it != answers.end()) return it->second;
    if (method == QLatin1String("selectScreenCaptureContent")) {
      return engine::MethodResponse::success(QVariantMap{{"type", "display"}, {"displayName", "Display 1"}, {"displayID", 1}});
    }
    if (method == QLatin1String("getFocusedWindow")) {
      return engine::MethodResponse::success(QVariantMap{{"appName", "Editor"}, {"bundleIdentifier", "editor"},
                                                         {"windowTitle", "notes.txt"}, {"ownerName", "editor"},
                                                         {"windowNumber", 7}, {"method", "CGWindowListCopyWindowInfo"}});
    }
    if (method == QLatin1String("getMacRecordingStatus")) {
      return engine::MethodResponse::success(QVariantMap{{"isRecording", true}, {"duration", 0}});
    }
    return engine::MethodResponse::success();
  }
  // Answers every held call of `method` with its scripted answer.
  void release(const QString& method) {
    std::vector<engine::MethodResult> waiting = std::move(holds[method]);
    holds.erase(method);
    for (const engine::MethodResult& r : waiting) r.respond(answerFor(method));
  }
  int count(const QString& method) const { return int(calls.count(method)); }
  // The calls without the tick's status requests.
  QStringList sequence() const {
    QStringList out;
    for (const QString& c : calls) {
      if (c != QLatin1String("getMacRecordingStatus")) out << c;
    }
    return out;
  }

  std::map<QString, engine::MethodResponse> answers;
  // Calls of these methods wait for release().
  std::map<QString, std::vector<engine::MethodResult>> holds;
  std::function<void()> beforeStop;
  QStringList calls;
  std::map<QString, QVariant> arguments;  // the last call's of each method
  // Every call with its arguments and the app clock's time on arrival.
  struct Logged {
    QString method;
    QVariant arguments;
    QDateTime at;
  };
  std::vector<Logged> log;
  // The time of the first call of `method` after `after` calls, or invalid.
  QDateTime timeOf(const QString& method, int after = 0) const {
    for (size_t i = size_t(after); i < log.size(); ++i) {
      if (log[i].method == method) return log[i].at;
    }
    return {};
  }
};

// The batch road's microphone, scripted: every call is written to `calls`;
// the stop writes `recording` to the file (nothing when it is empty) and
// gives its path, or `stopPath` when set.
class ScriptedDictationRecorder : public app::DictationRecorder {
 public:
  QCoro::Task<> start(QString path) override {
    calls << QStringLiteral("start");
    if (failStart) throw std::runtime_error("no microphone");
    path_ = path;
    co_return;
  }
  QCoro::Task<std::optional<QString>> stop() override {
    calls << QStringLiteral("stop");
    if (failStop) throw std::runtime_error("the recorder hung");
    if (stopPath) co_return *stopPath;
    QFile file(path_);
    if (file.open(QIODevice::WriteOnly)) file.write(recording);
    const QString written = path_;  // a returned member would be moved from
    co_return written;
  }
  QCoro::Task<> cancel() override {
    calls << QStringLiteral("cancel");
    co_return;
  }
  QCoro::Task<> pause() override {
    calls << QStringLiteral("pause");
    co_return;
  }
  QCoro::Task<> resume() override {
    calls << QStringLiteral("resume");
    co_return;
  }
  const QString& path() const { return path_; }

  QByteArray recording = QByteArray("RIFF....WAVEfmt ", 16) + QByteArray(2048, 'a');
  std::optional<QString> stopPath;
  bool failStart = false;
  bool failStop = false;
  QStringList calls;

 private:
  QString path_;
};

// A dictation holder's services for tests: the runner's channels on
// `messenger`, the scripted microphone `recorder` (owned by the test; it must
// outlive the holder), no navigation.
inline app::DictationProvider::Services dictationServices(const engine::BinaryMessenger::Endpoint* messenger,
                                                          app::PermissionsService* permissions,
                                                          ScriptedDictationRecorder* recorder) {
  app::DictationProvider::Services s;
  s.messenger = messenger;
  s.permissions = permissions;
  s.makeRecorder = [recorder]() -> std::unique_ptr<app::DictationRecorder> {
    struct Borrowed : app::DictationRecorder {
      explicit Borrowed(ScriptedDictationRecorder* r) : r(r) {}
      QCoro::Task<> start(QString path) override { return r->start(std::move(path)); }
      QCoro::Task<std::optional<QString>> stop() override { return r->stop(); }
      QCoro::Task<> cancel() override { return r->cancel(); }
      QCoro::Task<> pause() override { return r->pause(); }
      QCoro::Task<> resume() override { return r->resume(); }
      ScriptedDictationRecorder* r;
    };
    return std::make_unique<Borrowed>(recorder);
  };
  return s;
}

// A holder's services for tests: no navigator, consent given unless
// `askConsent` answers otherwise.
inline app::MacRecordingProvider::Services recordingServices(
    const engine::BinaryMessenger::Endpoint* messenger, app::PermissionsService* permissions,
    const app::TeamProvider* teams = nullptr, app::LibraryProvider* library = nullptr,
    std::function<QCoro::Task<bool>(QWidget*)> askConsent = {}) {
  app::MacRecordingProvider::Services s;
  s.messenger = messenger;
  s.permissions = permissions;
  s.teams = teams;
  if (library) {
    s.pendingItems = &library->pendingItemStore();
    s.arrivals = library;
    s.openFolderId = [library] { return library->currentFolderId(); };
  }
  s.askConsent = askConsent ? std::move(askConsent) : [](QWidget*) -> QCoro::Task<bool> { co_return true; };
  s.navigatorContext = []() -> QWidget* { return nullptr; };
  return s;
}

}  // namespace recordingtest
