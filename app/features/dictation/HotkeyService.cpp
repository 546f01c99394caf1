/*
 * Links the native runner's window-control channel with the app's dictation, recording and tray
 * objects. Incoming calls are dispatched by method name to the targets given to initialize, which
 * must run first because it stores them and installs the handler. Outgoing calls start the hotkey
 * monitoring and read the current hotkey. Errors thrown by a target are logged here, and the
 * runner gets an error answer for arguments of the wrong type. The monitoring coroutines test
 * lifetime_ after a wait before they touch the object again.
 */
#include "features/dictation/HotkeyService.h"

#include "engine/ChannelNames.h"
#include "engine/MethodChannel.h"
#include "features/desktop_integration/SystemTrayService.h"
#include "features/dictation/DictationProvider.h"
#include "features/recording/MacRecordingProvider.h"
#include "widgets/navigation/AppNavigator.h"
#include "utils/Clock.h"
#include "utils/FailureText.h"
#include "utils/Logger.h"

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("HotkeyService"));
  return instance;
}

const QString kWindowControl = QString::fromLatin1(engine::channels::kWindowControl);

}  // namespace

HotkeyService::HotkeyService(const engine::BinaryMessenger::Endpoint& messenger)
    : messenger_(messenger), messengerAlive_(&messenger.messenger()), windowControl_(messenger) {}

// The installed handler captures this, so it has to be removed before the object goes. That is
// skipped if initialize never ran or the messenger is already gone.
HotkeyService::~HotkeyService() {
  if (initialized_ && messengerAlive_) engine::MethodChannel(messenger_, kWindowControl).setMethodCallHandler({});
}

QCoro::Task<> HotkeyService::initialize(Targets targets) {
  if (initialized_) co_return;
  // Set before the first wait, so a second call made meanwhile returns at once and neither
  // replaces the targets nor installs the handler again. It does not wait for the first call's
  // monitoring to start.
  initialized_ = true;
  targets_ = std::move(targets);
  // The handlers call navigatorContext without testing it, so it must be filled in here.
  if (!targets_.navigatorContext) targets_.navigatorContext = [] { return AppNavigator::currentContext(); };
  engine::MethodChannel(messenger_, kWindowControl)
      .setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
        // This coroutine captures nothing and takes all it needs as parameters. The lambda object
        // is gone once the handler returns, while parameters are kept in the coroutine's frame
        // across its waits.
        auto handling = [](HotkeyService* self, QString method, QVariant arguments,
                           engine::MethodResult answer) -> QCoro::Task<> {
          auto running = self->handleWindowControlCall(method, std::move(arguments));
          // The runner is answered after the handling has finished, so a slow stop delays its
          // reply.
          const std::optional<QString> refusal = co_await running;
          if (refusal) {
            answer.error(QStringLiteral("INVALID_ARGUMENT"), *refusal);
          } else {
            answer.success();
          }
        }(this, call.method, call.arguments, result);
      });
  logger().info(QStringLiteral("Window control handler installed"));
  const std::weak_ptr<int> alive = lifetime_;
  // Started after the handler is in place, so a key event that follows at once finds a receiver.
  auto monitoring = startHotkeyMonitoring();
  co_await monitoring;
  if (alive.expired()) co_return;
  logger().info(QStringLiteral("Hotkey service initialized"));
}

// Tries at most twice. A successful first start is followed by a permission check that just writes
// to the log; a failed one is repeated once after kMonitoringRetryDelay.
QCoro::Task<> HotkeyService::startHotkeyMonitoring() {
  const std::weak_ptr<int> alive = lifetime_;
  auto starting = windowControl_.startHotkeyMonitoring();
  const NativeAck started = co_await starting;
  if (alive.expired()) co_return;
  if (started.isSuccess()) {
    logger().info(QStringLiteral("Hotkey monitoring started"));
    auto wait = Clock::current().sleep(kAccessibilityCheckDelay);
    co_await wait;
    // The object and the messenger are tested again because either may have gone during the sleep.
    if (alive.expired() || !messengerAlive_) co_return;
    auto checking = windowControl_.checkAccessibilityPermissions();
    const std::optional<bool> trusted = co_await checking;
    // Three outcomes: no value means the answer could not be read, which is kept apart from a
    // clear "not granted".
    if (!trusted) {
      logger().warning(QStringLiteral("Could not verify accessibility permissions: the runner's answer is not a boolean"));
    } else if (*trusted) {
      logger().info(QStringLiteral("Accessibility permissions verified"));
    } else {
      logger().warning(QStringLiteral("Accessibility permissions may not be granted"));
      logger().warning(QStringLiteral("Grant them in the system settings under Privacy & Security, Accessibility"));
    }
    co_return;
  }
  logger().warning(QStringLiteral("Failed to start hotkey monitoring: ") + started.failureText());
  auto wait = Clock::current().sleep(kMonitoringRetryDelay);
  co_await wait;
  if (alive.expired() || !messengerAlive_) co_return;
  auto retrying = windowControl_.startHotkeyMonitoring();
  const NativeAck retried = co_await retrying;
  // No lifetime test is needed after this last wait, as the lines below use no member.
  if (retried.isSuccess()) {
    logger().info(QStringLiteral("Hotkey monitoring started on retry"));
  } else {
    logger().severe(QStringLiteral("Hotkey monitoring retry failed: ") + retried.failureText() +
                    QStringLiteral(". Please restart the app and ensure accessibility permissions are granted"));
  }
}

// Returns a text when the arguments are refused, which the caller turns into INVALID_ARGUMENT, and
// nothing in all other cases. Unknown methods and caught exceptions are logged and so still
// answered as success.
QCoro::Task<std::optional<QString>> HotkeyService::handleWindowControlCall(QString method, QVariant arguments) {
  // A call without arguments and one with an explicit null are treated alike.
  const bool isNull = !arguments.isValid() || arguments.isNull();
  try {
    if (method == QLatin1String("onFnKeyPressed")) {
      handleFnKeyPressed();
    } else if (method == QLatin1String("onFnKeyReleased")) {
      auto stopping = stopDictation("Error handling Fn key release: ");
      co_await stopping;
    } else if (method == QLatin1String("onDictationShortcut")) {
      if (targets_.dictation) {
        auto discarding = targets_.dictation->discardShortcut();
        co_await discarding;
      }
    } else if (method == QLatin1String("onHUDClosed")) {
      auto closing = handleHUDClosed();
      co_await closing;
    } else if (method == QLatin1String("onScreenRecordingHUDClosed") || method == QLatin1String("onAudioRecordingHUDClosed")) {
      // Both names share this branch: "onScreenRecordingHUDClosed" starts with "onScreen" and
      // picks the screen provider, "onAudioRecordingHUDClosed" does not and picks the audio one.
      const bool screen = method.startsWith(QLatin1String("onScreen"));
      MacRecordingProvider* target = screen ? targets_.screenRecording : targets_.audioRecording;
      if (target) {
        auto closing = target->handleHUDClose();
        co_await closing;
      }
    } else if (method == QLatin1String("updateWindowVisibility")) {
      // The type must match exactly: a number 1 or the text "true" is refused, although QVariant
      // could convert both.
      if (!isNull && arguments.typeId() != QMetaType::Bool) co_return QStringLiteral("updateWindowVisibility takes a bool or null");
      if (isNull) {
        logger().warning(QStringLiteral("Window visibility update received with null value"));
      } else {
        if (targets_.tray) targets_.tray->updateWindowVisibility(arguments.toBool());
      }
    } else if (method == QLatin1String("onDockIconClicked")) {
      // Reports the window as visible without reading any argument.
      if (targets_.tray) targets_.tray->updateWindowVisibility(true);
    } else if (method == QLatin1String("stopScreenRecording")) {
      auto stopping = stopRecording(targets_.screenRecording, "screen");
      co_await stopping;
    } else if (method == QLatin1String("stopAudioRecording")) {
      auto stopping = stopRecording(targets_.audioRecording, "audio");
      co_await stopping;
    } else if (method == QLatin1String("stopDictation")) {
      auto stopping = stopDictation("Error stopping dictation from HUD: ");
      co_await stopping;
    } else if (method == QLatin1String("onHotkeyChanged")) {
      if (!isNull && arguments.typeId() != QMetaType::QString) co_return QStringLiteral("onHotkeyChanged takes a text or null");
      // Null is accepted but changes nothing, so the listener does not hear of it.
      if (!isNull) handleHotkeyChanged(arguments.toString());
    } else {
      logger().warning(QStringLiteral("Unknown method call: ") + method);
    }
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Error handling %1: %2").arg(method, QString::fromUtf8(e.what())));
  }
  co_return std::nullopt;
}

// Checks the provider first and then the navigation context, and leaves without starting if either
// is missing. It is no coroutine, so the runner's call is not held up by the start of the capture.
void HotkeyService::handleFnKeyPressed() {
  if (!targets_.dictation) {
    logger().warning(QStringLiteral("DictationProvider not initialized"));
    return;
  }
  if (!targets_.navigatorContext()) {
    logger().severe(QStringLiteral("No navigation context available for dictation"));
    return;
  }
  // Answered at once: the capture starts in the background.
  auto activating = targets_.dictation->activateDictationMode(true);  // not awaited
  logger().info(QStringLiteral("Dictation activation fired"));
}

// Shared by the key release and the HUD's stop button; failureLog is the log prefix that tells
// them apart. It is used after a wait, so it must outlive the call, as the callers' string
// literals do.
QCoro::Task<> HotkeyService::stopDictation(const char* failureLog) {
  DictationProvider* dictation = targets_.dictation;
  if (!dictation) {
    logger().warning(QStringLiteral("DictationProvider not initialized"));
    co_return;
  }
  if (!targets_.navigatorContext()) {
    logger().warning(QStringLiteral("No navigation context available for dictation"));
    co_return;
  }
  try {
    // The release only ends the dictation: a sheet the user has open stays,
    // with whatever was typed into it. A release during the start ends the
    // dictation once it has started.
    auto stopping = dictation->stopDictation();
    co_await stopping;
  } catch (...) {
    logger().warning(QString::fromLatin1(failureLog) + describeFailure(std::current_exception()));
  }
}

QCoro::Task<> HotkeyService::handleHUDClosed() {
  if (!targets_.dictation) {
    logger().warning(QStringLiteral("DictationProvider not initialized"));
    co_return;
  }
  try {
    auto closing = targets_.dictation->handleHUDClose();
    co_await closing;
    // The tray leaves dictation mode after the provider has finished its own closing.
    if (targets_.tray) {
      auto tray = targets_.tray->setDictationMode(false);
      co_await tray;
    }
  } catch (...) {
    logger().warning(QStringLiteral("Error handling HUD close: ") + describeFailure(std::current_exception()));
  }
}

// The context is looked up first because the provider needs it for the stop. A missing context is
// logged, while a missing provider ends the call silently. kind goes into the log text alone.
QCoro::Task<> HotkeyService::stopRecording(MacRecordingProvider* target, const char* kind) {
  QWidget* context = targets_.navigatorContext();
  if (!context) {
    logger().warning(QStringLiteral("No navigation context available for stopping %1 recording").arg(QLatin1String(kind)));
    co_return;
  }
  if (!target) co_return;
  auto stopping = target->stopRecording(context);
  co_await stopping;
}

// Falls back to "fn" whenever no value came. A successful reply without a value does so silently;
// a failed one is logged with its code.
QCoro::Task<QString> HotkeyService::getDictationHotkey() {
  auto call = windowControl_.getDictationHotkey();
  const NativeReply<QString> reply = co_await call;
  if (reply.value) co_return *reply.value;
  if (!reply.isSuccess()) logger().warning(QStringLiteral("Failed to get dictation hotkey: ") + reply.failureCode());
  co_return QStringLiteral("fn");
}

// Ids not listed here, "fn" among them, fall through to the Right Control name.
QString HotkeyService::getHotkeyDisplayName(const QString& hotkeyId) {
  // Named by the keys the runner watches here: the Option keys are the Alt keys.
  if (hotkeyId == QLatin1String("leftOption")) return QStringLiteral("Left Alt");
  if (hotkeyId == QLatin1String("rightOption")) return QStringLiteral("Right Alt");
  if (hotkeyId == QLatin1String("f13")) return QStringLiteral("F13");
  // An empty name tells the caller that there is no key to show.
  if (hotkeyId == QLatin1String("none")) return QString();
  // X11 keyboards have no Fn key event: the runner listens for Right Control
  // in its place, so the hint names that key.
  return QStringLiteral("Right Ctrl");
}

void HotkeyService::handleHotkeyChanged(const QString& hotkeyId) {
  logger().info(QStringLiteral("Hotkey changed to: ") + hotkeyId);
  try {
    // The listener is optional. What it throws as a std::exception is caught here, so the runner's
    // call still succeeds.
    if (hotkeyChangeListener) hotkeyChangeListener(hotkeyId);
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Error handling hotkey change: ") + QString::fromUtf8(e.what()));
  }
}

}  // namespace app
