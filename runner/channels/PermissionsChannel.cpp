/*
 * Reports whether the microphone, screen capture and accessibility are available, with reasons for
 * those that are not, and opens settings where it can. The microphone probe may block, so it runs
 * on a worker thread; its state is posted back to the main thread, where the waiting calls are
 * answered from it. Calls about screen capture alone are answered directly, without that wait.
 */
#include "runner/channels/PermissionsChannel.h"

#include "runner/permissions/PermissionReasons.h"
#include "runner/support/RunnerLog.h"
#include "runner/support/RunnerSettings.h"

#include "engine/ChannelNames.h"

#include <QProcess>
#include <QStandardPaths>

#include <utility>

namespace runner {

// The real microphone probe moves to probeMicrophone_, which the worker runs. The one put into
// probes_ below only reads the stored state, so asking it never blocks the main thread.
PermissionsChannel::PermissionsChannel(const engine::BinaryMessenger::Endpoint& messenger, RunnerSettings& settings,
                                       PermissionProbes probes)
    : MethodChannelHandler(messenger, engine::channels::kPermissions, QStringLiteral("🔒 Permissions method called: ")),
      settings_(settings),
      probes_(std::move(probes)),
      probeMicrophone_(std::move(probes_.microphone)),
      audio_(probes_),
      screen_(settings, probes_) {
  using engine::MethodCall;
  using engine::MethodResult;
  // The services ask the probes; they see the state the worker found.
  probes_.microphone = [this] { return microphoneNow_.value_or(MicrophoneState::noSoundServer); };
  microphoneWorker_.setMaxThreadCount(1);
  // Wraps a function of this channel as a handler; the function runs anew at each call, not at
  // registration.
  auto answer = [this](auto value) {
    return [this, value](const MethodCall&, const MethodResult& result) { result.success(value(this)); };
  };
  addMethod(QStringLiteral("checkPermissions"), [this](const MethodCall&, const MethodResult& result) {
    answerWithMicrophone(result, [this] { return permissionMap(true); });
  });
  // Differs from checkPermissions only in leaving out the audio capture check.
  addMethod(QStringLiteral("checkPermissionsWithRefresh"), [this](const MethodCall&, const MethodResult& result) {
    answerWithMicrophone(result, [this] { return permissionMap(false); });
  });
  addMethod(QStringLiteral("requestMicrophonePermission"), [this](const MethodCall&, const MethodResult& result) {
    answerWithMicrophone(result, [this] { return audio_.requestMicrophonePermission(); });
  });
  addMethod(QStringLiteral("checkScreenCapturePermission"), answer([](PermissionsChannel* self) {
              consoleLine(QStringLiteral("🔍 ScreenCapturePermissionService: Checking screen capture permission..."));
              return self->screen_.checkScreenCapturePermissionSimple();
            }));
  addMethod(QStringLiteral("checkScreenCapturePermissionSimple"),
            answer([](PermissionsChannel* self) { return self->screen_.checkScreenCapturePermissionSimple(); }));
  addMethod(QStringLiteral("forceRefreshScreenCapturePermission"),
            answer([](PermissionsChannel* self) { return self->screen_.forceRefreshScreenCapturePermission(); }));
  addMethod(QStringLiteral("requestScreenCapturePermission"),
            answer([](PermissionsChannel* self) { return self->screen_.requestScreenCapturePermission(); }));
  addMethod(QStringLiteral("markScreenCapturePermissionGranted"), [this](const MethodCall&, const MethodResult& result) {
    screen_.markPermissionExplicitlyGranted();
    result.success();
  });
  addMethod(QStringLiteral("resetScreenCapturePermissionState"), [this](const MethodCall&, const MethodResult& result) {
    screen_.resetExplicitPermissionFlag();
    result.success();
  });
  addMethod(QStringLiteral("debugScreenCapturePermission"),
            answer([](PermissionsChannel* self) { return self->screen_.getDebugInfo(); }));
  addMethod(QStringLiteral("openSystemSettings"), [this](const MethodCall& call, const MethodResult& result) {
    result.success(openSystemSettings(call.arguments));
  });
}

PermissionsChannel::~PermissionsChannel() {
  // A probe still out ends within the sound server's time-out; its answer,
  // posted to mainThread_, goes with it.
  microphoneWorker_.waitForDone();
}

// Queues a call with the function that will build its answer. The result is copied, since the
// answer comes after the handler has returned.
void PermissionsChannel::answerWithMicrophone(const engine::MethodResult& result, std::function<QVariant()> answer) {
  // Calls made while a probe is out share its answer: a hung server never
  // piles probes up behind it.
  waitingForMicrophone_.push_back({result, std::move(answer)});
  // Only the call that finds the list empty starts a probe: three calls in a row make sizes 1, 2
  // and 3, so one probe runs and answers all three in order.
  if (waitingForMicrophone_.size() > 1) return;
  microphoneWorker_.start([this] {
    // This line runs on the worker; the list and the stored state are touched only in the lambda
    // queued to mainThread_, so they need no lock.
    const MicrophoneState state = probeMicrophone_();
    QMetaObject::invokeMethod(
        &mainThread_,
        [this, state] {
          // Must be set before the answers are built, as they read the microphone state through
          // probes_.
          microphoneNow_ = state;
          // The list is emptied before the first answer runs, so a call made from inside an answer
          // starts a new probe instead of changing the list being walked.
          for (const auto& [result, answer] : std::exchange(waitingForMicrophone_, {})) result.success(answer());
          // Cleared so that no later answer reuses an old state; until the next probe, readers get
          // noSoundServer.
          microphoneNow_.reset();
        },
        Qt::QueuedConnection);
  });
}

// Call this only from an answer queued by answerWithMicrophone, while the probed state is set.
QVariantMap PermissionsChannel::permissionMap(bool withSystemAudioCheck) {
  const MicrophoneState microphone = audio_.microphoneState();
  // The result is dropped: no field of the map depends on it.
  if (withSystemAudioCheck) audio_.checkAudioCapturePermission(false);
  const bool accessibility = screen_.isAccessibilityTrusted();
  const bool screenCapture = screen_.checkScreenCapturePermissionSimple();
  // One display probe for the reasons: the answers above each asked anew.
  const platform::DisplayCapabilities display = probes_.display();
  QVariantMap details;
  // Adds a reason only for what is refused, so details stays empty when everything is granted. A
  // refusal without a reason gets the general text.
  const auto explain = [&details](const char* key, bool granted, const QString& reason) {
    if (granted) return;
    const QString text = reason.isEmpty() ? QStringLiteral("Not available on this computer.") : reason;
    consoleLine(QStringLiteral("🔒 %1 not available: %2").arg(QString::fromLatin1(key), text));
    details.insert(QString::fromLatin1(key), text);
  };
  explain("microphone", microphone == MicrophoneState::available, PermissionReasons::microphone(microphone));
  explain("screenCapture", screenCapture, PermissionReasons::screenCapture(display));
  explain("accessibility", accessibility, PermissionReasons::accessibility(display));
  return {{"microphone", microphone == MicrophoneState::available},
          {"screenCapture", screenCapture},
          {"accessibility", accessibility},
          {"details", details}};
}

// Tries a configured command first, then explains what no pane can change, then looks for a sound
// settings program. The answer holds "opened" and a message, which is empty on success.
QVariantMap PermissionsChannel::openSystemSettings(const QVariant& arguments) {
  QString type = QStringLiteral("microphone");
  if (arguments.typeId() == QMetaType::QVariantMap) {
    const QVariant value = arguments.toMap().value(QStringLiteral("type"));
    if (value.typeId() == QMetaType::QString) type = value.toString();
  }
  // Only the three known types get past here, also into the configured command; "camera", for one,
  // is logged and becomes "microphone".
  if (type != "screenCapture" && type != "microphone" && type != "accessibility") {
    consoleLine(QStringLiteral("⚠️ Unknown permission type: ") + type + QStringLiteral(", falling back to Microphone"));
    type = QStringLiteral("microphone");
  }
  const auto answer = [](bool opened, const QString& message) {
    if (!message.isEmpty()) consoleLine(QStringLiteral("ℹ️ ") + message);
    return QVariantMap{{"opened", opened}, {"message", message}};
  };
  // Run directly, never through a shell: the pane type is one argument.
  QStringList command = settings_.stringList(QString::fromLatin1(kOpenSettingsCommandKey)).value_or(QStringList{});
  // Empty entries are removed first, so a list of nothing but empty strings counts as no command.
  command.removeAll(QString());
  if (!command.isEmpty()) {
    const QString program = command.takeFirst();
    // The type goes last: a command of "panel" and "--open" asked for screenCapture runs panel
    // --open screenCapture. If it cannot start, the app is told so and no other program is tried.
    if (!QProcess::startDetached(program, command << type)) {
      return answer(false, QStringLiteral("Could not run the settings command %1.").arg(program));
    }
    return answer(true, {});
  }
  if (type != QLatin1String("microphone")) {
    // No desktop pane grants these: they come with the session and the display.
    const platform::DisplayCapabilities display = probes_.display();
    QString reason = type == QLatin1String("screenCapture") ? PermissionReasons::screenCapture(display)
                                                             : PermissionReasons::accessibility(display);
    // An empty reason means that the display refuses nothing.
    if (reason.isEmpty()) reason = QStringLiteral("Nothing to change here: this computer already allows it.");
    return answer(false, reason);
  }
  struct SoundSettings {
    const char* program;
    QStringList arguments;
  };
  // Tried in this order; a program that is not installed or fails to start gives way to the next.
  for (const SoundSettings& candidate : {SoundSettings{"gnome-control-center", {QStringLiteral("sound")}},
                                         SoundSettings{"pavucontrol", {}}}) {
    const QString program = QStandardPaths::findExecutable(QString::fromLatin1(candidate.program));
    if (program.isEmpty()) continue;
    if (QProcess::startDetached(program, candidate.arguments)) return answer(true, {});
    consoleLine(QStringLiteral("⚠️ Could not run the settings command: ") + program);
  }
  return answer(false, QStringLiteral(
                           "No sound settings program found. Install pavucontrol (or GNOME Settings) to choose a "
                           "microphone, or open your desktop's sound settings by hand."));
}

}  // namespace runner
