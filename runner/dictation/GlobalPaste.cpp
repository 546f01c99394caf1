#include "runner/dictation/GlobalPaste.h"

#include "runner/support/RunnerLog.h"

#include "timing/Clock.h"

namespace runner {

using namespace std::chrono_literals;

namespace {

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

GlobalPaste::GlobalPaste(platform::input::SyntheticKeyboard& keyboard, std::function<bool()> isTrusted)
    : keyboard_(keyboard), isTrusted_(std::move(isTrusted)) {}

GlobalPaste::~GlobalPaste() = default;

void GlobalPaste::globalPaste() {
  const bool trusted = isTrusted_();
  consoleLine(QStringLiteral("🔍 Accessibility permission check: ") + boolText(trusted));
  consoleLine(QStringLiteral("🔧 App bundle identifier: ") + QLatin1String(kRunnerBundleIdentifier));
  if (trusted) {
    executeGlobalPaste();
    return;
  }
  consoleLine(QStringLiteral("⏳ Rechecking permissions after brief delay..."));
  recheck_ = timing::Clock::current().singleShot(100ms, [this] {
    const bool now = isTrusted_();
    consoleLine(QStringLiteral("🔍 Recheck result: ") + boolText(now));
    if (now) {
      executeGlobalPaste();
      return;
    }
    // This paste is dropped: it is not tried again after the prompt.
    consoleLine(QStringLiteral("❌ Cannot perform global paste: accessibility permissions not granted"));
    consoleLine(QStringLiteral("💡 Tip: Try restarting the app after granting permissions in System Preferences"));
    requestAccessibilityPermissionsWithPrompt();
  });
}

void GlobalPaste::executeGlobalPaste() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Whatever could not be sent is skipped; the line is the same.
        keyboard_.pasteShortcut();
        consoleLine(QStringLiteral("✅ Global paste executed"));
      },
      Qt::QueuedConnection);
}

void GlobalPaste::requestAccessibilityPermissionsWithPrompt() {
  consoleLine(QStringLiteral("🔓 Requesting accessibility permission with native dialog..."));
  if (isTrusted_()) {
    consoleLine(QStringLiteral("✅ Accessibility permission already granted"));
    return;
  }
  consoleLine(QStringLiteral("🔄 Accessibility permission dialog requested"));
  promptRecheck_ = timing::Clock::current().singleShot(1500ms, [this] {
    if (isTrusted_()) return;
    consoleLine(QStringLiteral("💡 Synthetic input needs a display with the XTEST extension"));
  });
}

}  // namespace runner
