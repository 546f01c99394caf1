/*
 * Sends a paste shortcut to the window that has the keyboard focus, provided the trust callback
 * allows it. globalPaste asks for trust and, when refused, asks once more from a timer; a yes
 * either time leads to executeGlobalPaste, a second no leads to the prompt and that paste is lost.
 * The keystroke itself runs in a later turn of the event loop, where the focused window's class
 * picks the key combination from a table.
 */
#include "runner/dictation/GlobalPaste.h"

#include "runner/support/RunnerLog.h"

#include "timing/Clock.h"

#include <QClipboard>
#include <QGuiApplication>

namespace runner {

using namespace std::chrono_literals;
using platform::input::PasteKeys;

namespace {

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Window classes, lower case, of terminals and the keys they paste with.
struct TerminalRow {
  // Has to be written in lower case: only the window's side of the comparison is lowered, so a row
  // with a capital letter would never match.
  const char* windowClass;
  PasteKeys keys;
};
constexpr TerminalRow kTerminals[] = {
    {"xterm", PasteKeys::shiftInsert},           {"uxterm", PasteKeys::shiftInsert},
    {"rxvt", PasteKeys::shiftInsert},            {"urxvt", PasteKeys::shiftInsert},
    {"st", PasteKeys::shiftInsert},              {"st-256color", PasteKeys::shiftInsert},
    {"gnome-terminal", PasteKeys::controlShiftV}, {"gnome-terminal-server", PasteKeys::controlShiftV},
    {"konsole", PasteKeys::controlShiftV},       {"xfce4-terminal", PasteKeys::controlShiftV},
    {"mate-terminal", PasteKeys::controlShiftV}, {"lxterminal", PasteKeys::controlShiftV},
    {"qterminal", PasteKeys::controlShiftV},     {"terminator", PasteKeys::controlShiftV},
    {"tilix", PasteKeys::controlShiftV},         {"alacritty", PasteKeys::controlShiftV},
    {"kitty", PasteKeys::controlShiftV},         {"org.wezfurlong.wezterm", PasteKeys::controlShiftV},
    {"terminology", PasteKeys::controlShiftV},   {"sakura", PasteKeys::controlShiftV},
    {"guake", PasteKeys::controlShiftV},         {"tilda", PasteKeys::controlShiftV},
    {"foot", PasteKeys::controlShiftV},          {"kgx", PasteKeys::controlShiftV},
};

}  // namespace

// Compares the whole class name, so the short row "st" does not catch "st-foo". "XTerm" is lowered
// to "xterm" and gets Shift+Insert; "Firefox", or an empty class, is in no row and gets Control+V.
PasteKeys GlobalPaste::pasteKeysFor(const QString& windowClass) {
  const QString lower = windowClass.toLower();
  for (const TerminalRow& row : kTerminals) {
    if (lower == QLatin1String(row.windowClass)) return row.keys;
  }
  return PasteKeys::controlV;
}

// The keyboard is kept by reference and must outlive this object. isTrusted is called without a
// test for emptiness, so it must hold a function.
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
  // Trust is asked for afresh here, not remembered from the first check, so a grant that arrives
  // within the 100 ms still lets this paste through.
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
  // The caller gets control back before any key is sent. The window class is read inside the
  // queued call, so the keys suit the window focused then, not the one focused at the request. Qt
  // discards the call if this object is destroyed first.
  QMetaObject::invokeMethod(
      this,
      [this] {
        const QString windowClass = keyboard_.focusedWindowClass();
        const PasteKeys keys = pasteKeysFor(windowClass);
        if (keys == PasteKeys::shiftInsert) {
          // Shift+Insert pastes the primary selection: it gets the clipboard's text.
          if (QClipboard* clipboard = QGuiApplication::clipboard()) {
            // Replaces whatever the user had selected as the primary selection, and carries over
            // text only; the clipboard itself stays as it was.
            clipboard->setText(clipboard->text(QClipboard::Clipboard), QClipboard::Selection);
          }
        }
        // Whatever could not be sent is skipped; the line is the same.
        keyboard_.pasteShortcut(keys);
        consoleLine(QStringLiteral("✅ Global paste executed") +
                    (keys == PasteKeys::controlV ? QString()
                                                 : QStringLiteral(" (terminal keys for ") + windowClass + QLatin1Char(')')));
      },
      Qt::QueuedConnection);
}

// Asks for trust itself before logging a request, so it can be called on its own; if trust is
// there by now, no timer is started.
void GlobalPaste::requestAccessibilityPermissionsWithPrompt() {
  consoleLine(QStringLiteral("🔓 Requesting accessibility permission with native dialog..."));
  if (isTrusted_()) {
    consoleLine(QStringLiteral("✅ Accessibility permission already granted"));
    return;
  }
  consoleLine(QStringLiteral("🔄 Accessibility permission dialog requested"));
  // The hint appears only if trust is still missing after 1.5 s; nothing is pasted from here
  // either way.
  promptRecheck_ = timing::Clock::current().singleShot(1500ms, [this] {
    if (isTrusted_()) return;
    consoleLine(QStringLiteral("💡 Synthetic input needs a display with the XTEST extension"));
  });
}

}  // namespace runner
