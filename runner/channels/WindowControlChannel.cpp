/*
 * Turns the app's calls into operations on the main window, the dictation hot key, the paste, the
 * focus watch and the floating panels, and carries their news back. The constructor builds these
 * helpers from one set of services, ties the window's signals to send(), then registers the
 * handlers in three groups. Window handlers refuse unusable arguments with an error, while the
 * panel handlers ignore them or use a default and still answer success. The window is held weakly,
 * so calls are still answered once it is gone.
 */
#include "runner/channels/WindowControlChannel.h"

#include "runner/channels/ChannelArguments.h"

#include "runner/support/MainWindow.h"
#include "runner/support/RunnerLog.h"

#include "engine/ChannelArguments.h"
#include "engine/ChannelNames.h"

#include <cmath>

namespace runner {

namespace {

using engine::MethodCall;
using engine::MethodResult;

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

void invalidArgs(const MethodResult& result) {
  result.error(QStringLiteral("INVALID_ARGS"), QStringLiteral("Invalid arguments"));
}

// A number that converts exactly: an integer, or a finite real.
std::optional<double> finiteNumber(const engine::ChannelArguments& args, const char* key) {
  const auto value = args.number(QString::fromLatin1(key));
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

// An integer, or a real with a whole value.
std::optional<qint64> wholeNumber(const engine::ChannelArguments& args, const char* key) {
  const QString name = QString::fromLatin1(key);
  // Integers are tried first so that a large 64-bit value does not lose digits by passing through
  // a double.
  if (const auto integer = args.integer(name)) return integer;
  const auto real = args.number(name);
  // The limit is 2^53, up to which a double holds every whole number exactly. So 300.0 gives 300
  // and 300.5 gives nothing; NaN fails the comparison with its own truncation, and infinity fails
  // the limit.
  if (!real || std::trunc(*real) != *real || std::fabs(*real) > 9007199254740992.0) return std::nullopt;
  return qint64(*real);
}

// The type is checked first because toString() would also convert other types: a bare 42 gives
// nothing here, not the text "42".
std::optional<QString> bareString(const QVariant& arguments) {
  if (arguments.typeId() != QMetaType::QString) return std::nullopt;
  return arguments.toString();
}

}  // namespace

// The helpers must be built from services_, not from the parameter, which has been moved from by
// then. This relies on services_ being declared before them in the class, since members are
// initialised in order of declaration.
WindowControlChannel::WindowControlChannel(const engine::BinaryMessenger::Endpoint& messenger, MainWindow& window,
                                           WindowControlServices services)
    : MethodChannelHandler(messenger, engine::channels::kWindowControl),
      window_(&window),
      services_(std::move(services)),
      hotkeys_({services_.keys, services_.settings, services_.meetings, services_.isTrusted,
                services_.resolveKeycodes, [this](const QString& m, const QVariant& a) { send(m, a); },
                [this] {
                  if (window_) window_->queueClose();
                }}),
      paste_(services_.keyboard, services_.isTrusted),
      focus_(services_.windows, [this](const QString& m, const QVariant& a) { send(m, a); }),
      huds_(services_.makeRecordingHUD, services_.makeDictationHUD,
            [this](const QString& m, const QVariant& a) { send(m, a); }) {
  // A reopen (a second launch here) tells the app once the window is shown.
  reopened_ = QObject::connect(&window, &MainWindow::reopened,
                               [this] { send(QStringLiteral("onDockIconClicked"), QVariant()); });
  visibility_ = QObject::connect(&window, &MainWindow::visibilityReported,
                                 [this](bool visible) { send(QStringLiteral("updateWindowVisibility"), visible); });
  addWindowMethods();
  addInputMethods();
  addHUDMethods();
}

// The connections have no receiver object, so Qt would keep them for as long as the window lives.
// Without these calls a later signal would run a lambda on a destroyed channel.
WindowControlChannel::~WindowControlChannel() {
  QObject::disconnect(reopened_);
  QObject::disconnect(visibility_);
}

// The hot key, the focus watch, the panels and both window signals all reach the app through here,
// by lambdas that hold "this".
void WindowControlChannel::send(const QString& method, const QVariant& arguments) const {
  channel().invokeMethod(method, arguments);
}

// The window operations, the paste and the chooser are queued after the
// answer: the app hears that the request was taken before anything runs.
void WindowControlChannel::addWindowMethods() {
  addMethod(QStringLiteral("showWindow"), [this](const MethodCall&, const MethodResult& result) {
    result.success();
    if (window_) window_->queueShow();
  });
  addMethod(QStringLiteral("hideWindow"), [this](const MethodCall&, const MethodResult& result) {
    result.success();
    if (window_) window_->queueHide();
  });
  // The runner sends a call of the same name to the app when the window reports its visibility. In
  // this direction the value is only logged, so the two cannot set each other off, and a value
  // that is no bool is still answered with success.
  addMethod(QStringLiteral("updateWindowVisibility"), [](const MethodCall& call, const MethodResult& result) {
    if (const auto visible = bareBool(call.arguments)) {
      consoleLine(QStringLiteral("🪟 Window visibility updated by the app: ") + boolText(*visible));
    }
    result.success();
  });
  addMethod(QStringLiteral("animateWindowSize"), [this](const MethodCall& call, const MethodResult& result) {
    const engine::ChannelArguments args(call.arguments);
    const auto width = finiteNumber(args, "width");
    const auto height = finiteNumber(args, "height");
    if (!width || !height) {
      invalidArgs(result);
      return;
    }
    // Clamped as a 64-bit value before it is narrowed, so 5000000000 becomes 600000 and does not
    // wrap. Likewise -50 becomes 0, and a missing duration or 250.5 becomes 300.
    const int duration = int(std::clamp<qint64>(wholeNumber(args, "duration").value_or(300), 0, 600000));
    result.success();
    // Unlike the size, the position may be missing: x and y are passed on as empty optionals, each
    // on its own.
    if (window_) window_->animateFrame(finiteNumber(args, "x"), finiteNumber(args, "y"), *width, *height, duration);
  });
  addMethod(QStringLiteral("setWindowAlwaysOnTop"), [this](const MethodCall& call, const MethodResult& result) {
    const auto onTop = engine::ChannelArguments(call.arguments).boolean(QStringLiteral("alwaysOnTop"));
    if (!onTop) {
      invalidArgs(result);
      return;
    }
    result.success();
    if (window_) window_->queueAlwaysOnTop(*onTop);
  });
  addMethod(QStringLiteral("getWindowBounds"), [this](const MethodCall&, const MethodResult& result) {
    // With the window gone the answer is four zeros, not an error.
    const QRectF frame = window_ ? window_->frameInScreenSpace() : QRectF();
    result.success(QVariantMap{{QStringLiteral("x"), frame.x()},
                               {QStringLiteral("y"), frame.y()},
                               {QStringLiteral("width"), frame.width()},
                               {QStringLiteral("height"), frame.height()}});
  });
  addMethod(QStringLiteral("positionWindowAtTop"), [this](const MethodCall&, const MethodResult& result) {
    result.success();
    if (window_) window_->queuePositionAtTop();
  });
}

void WindowControlChannel::addInputMethods() {
  addMethod(QStringLiteral("globalPaste"), [this](const MethodCall&, const MethodResult& result) {
    result.success();
    // Taking the mark also clears it, so a cancelled dictation holds back one paste at most. With
    // Right Ctrl as the dictation key, pressing C while it is held sets the mark; a paste asked
    // for before the key is let go ends here.
    if (hotkeys_.takeCancelledDictation()) {
      consoleLine(QStringLiteral("⌨️ Dictation was a shortcut - nothing pasted"));
      return;
    }
    paste_.globalPaste();
  });
  // Synthetic keys (the dictation paste) are what "trusted for accessibility"
  // means; here the display grants them when it has XTEST. There is no prompt.
  addMethod(QStringLiteral("checkAccessibilityPermissions"), [this](const MethodCall&, const MethodResult& result) {
    // Asked afresh on each call, because the trust can change while the runner is up.
    const bool trusted = services_.isTrusted();
    consoleLine(QStringLiteral("🔍 Checking accessibility permissions: %1 for bundle: %2")
                    .arg(boolText(trusted), QLatin1String(kRunnerBundleIdentifier)));
    result.success(trusted);
  });
  addMethod(QStringLiteral("requestAccessibilityPermissions"), [this](const MethodCall&, const MethodResult& result) {
    paste_.requestAccessibilityPermissionsWithPrompt();
    result.success();
  });
  addMethod(QStringLiteral("startHotkeyMonitoring"), [this](const MethodCall&, const MethodResult& result) {
    consoleLine(QStringLiteral("⌨️ Start hotkey monitoring requested"));
    // Success does not prove that the keys are watched: without trust the monitor logs the refusal
    // and returns. A repeated start is fine, as the monitor first stops what is running.
    hotkeys_.startHotkeyMonitoring();
    result.success();
  });
  addMethod(QStringLiteral("stopHotkeyMonitoring"), [this](const MethodCall&, const MethodResult& result) {
    consoleLine(QStringLiteral("⌨️ Stop hotkey monitoring requested"));
    hotkeys_.stopHotkeyMonitoring();
    result.success();
  });
  addMethod(QStringLiteral("showHotkeySettings"), [this](const MethodCall&, const MethodResult& result) {
    result.success();
    // The chooser opens on a later turn of the event loop, and a second request while it is open
    // does nothing. The choice is not part of this answer; it reaches the app as onHotkeyChanged.
    hotkeys_.showHotkeySettingsWindow(window_.data());
  });
  addMethod(QStringLiteral("getDictationHotkey"), [this](const MethodCall&, const MethodResult& result) {
    // Gives "fn" when nothing is stored. An unknown stored value is returned as it stands,
    // although the monitor treats it like "fn".
    result.success(hotkeys_.storedChoice());
  });
  addMethod(QStringLiteral("getFocusedWindow"), [this](const MethodCall&, const MethodResult& result) {
    result.success(focus_.getFocusedWindowInfo());
  });
  addMethod(QStringLiteral("startWindowFocusMonitoring"), [this](const MethodCall&, const MethodResult& result) {
    focus_.startWindowFocusMonitoring();
    result.success();
  });
  addMethod(QStringLiteral("stopWindowFocusMonitoring"), [this](const MethodCall&, const MethodResult& result) {
    focus_.stopWindowFocusMonitoring();
    result.success();
  });
}

void WindowControlChannel::addHUDMethods() {
  // A method of no arguments that answers null.
  auto plain = [this](const char* name, std::function<void()> run) {
    // The name is copied into a QString here, so the caller's characters need to last only for
    // this call. The loop below depends on that, as it passes pointers into temporary byte arrays.
    addMethod(QString::fromLatin1(name), [run = std::move(run)](const MethodCall&, const MethodResult& result) {
      run();
      result.success();
    });
  };
  // A bare-value method: a missing or mistyped value does nothing.
  auto withBool = [this](const char* name, std::function<void(bool)> run) {
    addMethod(QString::fromLatin1(name), [run = std::move(run)](const MethodCall& call, const MethodResult& result) {
      if (const auto value = bareBool(call.arguments)) run(*value);
      result.success();
    });
  };
  // Takes the start time as an integer or a whole real: 1700000000000.0 gives 1700000000000.
  // Anything else gives nothing, and the panel is then shown without a start time.
  auto startTime = [](const QVariant& arguments) -> std::optional<qint64> {
    return wholeNumber(engine::ChannelArguments(arguments), "recordingStartTimeMs");
  };

  addMethod(QStringLiteral("preloadDictationHUD"), [this](const MethodCall&, const MethodResult& result) {
    // Answered before the work, unlike the other panel methods, which run first and answer
    // afterwards.
    result.success();
    huds_.preloadDictationHUD();
  });
  addMethod(QStringLiteral("showDictationHUD"), [this](const MethodCall& call, const MethodResult& result) {
    huds_.showDictationHUD(
        engine::ChannelArguments(call.arguments).boolean(QStringLiteral("offsetForRecording")).value_or(false));
    result.success();
  });
  plain("hideDictationHUD", [this] { huds_.hideDictationHUD(); });
  withBool("updateDictationRecordingState", [this](bool v) { huds_.updateDictationRecordingState(v); });
  withBool("updateDictationProcessingState", [this](bool v) { huds_.updateDictationProcessingState(v); });
  addMethod(QStringLiteral("updateDictationTranscriptionText"),
            [this](const MethodCall& call, const MethodResult& result) {
              // A value that is no string leaves the panel's text as it was.
              if (const auto text = bareString(call.arguments)) huds_.updateDictationTranscriptionText(*text);
              result.success();
            });

  struct Panel {
    RecordingType type;
    const char* camel;
  };
  // Registers the same seven methods for each of the two panels. With "ScreenRecording" the
  // pattern "show%1HUD" becomes "showScreenRecordingHUD" and "stop%1" becomes
  // "stopScreenRecording", so a changed pattern renames the method for both panels.
  for (const Panel panel : {Panel{RecordingType::screenRecording, "ScreenRecording"},
                            Panel{RecordingType::audioRecording, "AudioRecording"}}) {
    // Copied out so that the handlers can hold it by value; they run long after the loop variable
    // is gone.
    const RecordingType type = panel.type;
    const QString camel = QString::fromLatin1(panel.camel);
    auto name = [&](const char* pattern) { return QString::fromLatin1(pattern).arg(camel).toLatin1(); };
    addMethod(QString::fromLatin1(name("show%1HUD")), [this, type, startTime](const MethodCall& call,
                                                                              const MethodResult& result) {
      huds_.showRecordingHUD(type, startTime(call.arguments));
      result.success();
    });
    plain(name("hide%1HUD").constData(), [this, type] { huds_.hideRecordingHUD(type); });
    withBool(name("update%1State").constData(), [this, type](bool v) { huds_.updateRecordingState(type, v); });
    plain(name("show%1UploadProgress").constData(), [this, type] { huds_.showUploadProgress(type); });
    plain(name("hide%1UploadProgress").constData(), [this, type] { huds_.hideUploadProgress(type); });
    plain(name("complete%1Upload").constData(), [this, type] { huds_.completeUpload(type); });
    plain(name("stop%1").constData(), [this, type] { huds_.stopRecordingFromHUD(type); });
  }
  // The two closed events are only logged and answered; they change nothing in the panels.
  plain("onScreenRecordingHUDClosed",
        [] { consoleLine(QStringLiteral("🎯 Screen recording HUD closed event received")); });
  plain("onAudioRecordingHUDClosed",
        [] { consoleLine(QStringLiteral("🎯 Audio recording HUD closed event received")); });
}

}  // namespace runner
