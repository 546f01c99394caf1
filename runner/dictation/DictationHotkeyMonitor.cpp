#include "runner/dictation/DictationHotkeyMonitor.h"

#include "runner/dictation/HotkeyChooserDialog.h"
#include "runner/meetings/MeetingDetectionService.h"
#include "runner/support/RunnerLog.h"
#include "runner/support/RunnerSettings.h"

#include "timing/Clock.h"

#include <QApplication>
#include <QKeyEvent>

#include <utility>

namespace runner {

using platform::input::RawKeyEvent;
using namespace std::chrono_literals;

DictationHotkeyMonitor::DictationHotkeyMonitor(Hooks hooks) : hooks_(std::move(hooks)) {}

DictationHotkeyMonitor::~DictationHotkeyMonitor() {
  stopHotkeyMonitoring();
  delete chooser_.data();
}

QString DictationHotkeyMonitor::storedChoice() const {
  return hooks_.settings.string(QString::fromLatin1(kSelectedDictationHotkey)).value_or(QStringLiteral("fn"));
}

void DictationHotkeyMonitor::startHotkeyMonitoring() {
  stopHotkeyMonitoring();
  if (!hooks_.isTrusted()) {
    consoleLine(QStringLiteral("❌ Cannot start hotkey monitoring: accessibility permissions not granted"));
    consoleLine(QStringLiteral("💡 Please grant accessibility permissions in System Preferences"));
    return;
  }
  const QString choice = storedChoice();
  consoleLine(QStringLiteral("🔧 Starting enhanced hotkey monitoring for: ") + choice);
  const auto& row = dictationHotkeyRow(choice);
  if (row.choice == DictationHotkeyChoice::none) {
    consoleLine(QStringLiteral("🚫 Dictation hotkey disabled - Ctrl+W for window hide still active"));
  }
  keycodes_ = hooks_.resolveKeycodes(hooks_.settings);
  fnHeld_ = leftOptionHeld_ = rightOptionHeld_ = false;
  mask_ = row.mask;
  globalInstalled_ = hooks_.keys.start(this, [this](const RawKeyEvent& event) { handleKeyEvent(event); });
  if (!globalInstalled_) consoleLine(QStringLiteral("❌ Global hotkey monitoring unavailable: the display sends no raw key events"));
  qApp->installEventFilter(this);
  localInstalled_ = true;
  consoleLine(QStringLiteral("✅ Enhanced hotkey monitoring started (global + local) with mask: ") +
              QString::number(mask_));
  // Only a warning: the monitors stay as they are.
  trustCheck_ = timing::Clock::current().repeating(5s, [this] {
    if (!hooks_.isTrusted()) consoleLine(QStringLiteral("⚠️ Accessibility permissions lost - hotkey may not work"));
  });
}

void DictationHotkeyMonitor::stopHotkeyMonitoring() {
  if (globalInstalled_) {
    hooks_.keys.stop();
    globalInstalled_ = false;
    consoleLine(QStringLiteral("🛑 Global hotkey monitoring stopped"));
  }
  if (localInstalled_) {
    qApp->removeEventFilter(this);
    localInstalled_ = false;
    consoleLine(QStringLiteral("🛑 Local hotkey monitoring stopped"));
  }
  mask_ = 0;
  trustCheck_.cancel();
}

HotkeyEventKind DictationHotkeyMonitor::kindOf(const RawKeyEvent& event) const {
  // The stand-ins for Fn and Option are modifiers: their changes are flag changes.
  if (event.keycode == keycodes_.fn || event.keycode == keycodes_.leftOption ||
      event.keycode == keycodes_.rightOption) {
    return HotkeyEventKind::flagsChanged;
  }
  return event.pressed ? HotkeyEventKind::keyDown : HotkeyEventKind::keyUp;
}

void DictationHotkeyMonitor::handleKeyEvent(const RawKeyEvent& event) {
  // The held state is the display's, whatever the monitors watch.
  if (event.keycode == keycodes_.fn) fnHeld_ = event.pressed;
  if (event.keycode == keycodes_.leftOption) leftOptionHeld_ = event.pressed;
  if (event.keycode == keycodes_.rightOption) rightOptionHeld_ = event.pressed;
  // A shortcut's mark lasts while its key is held, never into a later paste.
  if (!event.pressed && isDictationKey(event.keycode)) dictationCancelled_ = false;
  // Another key going down while the dictation key is held is a shortcut
  // that uses the key (Right Control + C), not a dictation.
  if (event.pressed && fnKeyPressed_ && !isDictationKey(event.keycode)) {
    cancelAsShortcut();
    return;
  }

  const HotkeyEventKind kind = kindOf(event);
  if ((mask_ & std::uint32_t(kind)) == 0) return;
  const bool flagsChanged = kind == HotkeyEventKind::flagsChanged;
  switch (dictationHotkeyRow(storedChoice()).choice) {
    case DictationHotkeyChoice::leftOption:
      if (flagsChanged && event.keycode == keycodes_.leftOption) {
        handleModifierKey(leftOptionHeld_ || rightOptionHeld_, "🔥 Left Option key pressed - starting dictation IMMEDIATELY",
                          "🔥 Left Option key released - stopping dictation");
      }
      return;
    case DictationHotkeyChoice::rightOption:
      if (flagsChanged && event.keycode == keycodes_.rightOption) {
        handleModifierKey(leftOptionHeld_ || rightOptionHeld_,
                          "🔥 Right Option key pressed - starting dictation IMMEDIATELY",
                          "🔥 Right Option key released - stopping dictation");
      }
      return;
    case DictationHotkeyChoice::f13:
      handleF13KeyEvent(event);
      return;
    case DictationHotkeyChoice::fn:
    case DictationHotkeyChoice::none:
      // Key-downs (all that "none" watches) are not flag changes: ignored.
      if (flagsChanged) {
        handleModifierKey(fnHeld_, "🔥 Fn/Globe key pressed - starting dictation with ZERO delay",
                          "🔥 Fn/Globe key released - stopping dictation");
      }
      return;
  }
}

void DictationHotkeyMonitor::handleModifierKey(bool down, const char* pressedLine, const char* releasedLine) {
  // Another modifier changed, or the state is already known.
  if (down == fnKeyPressed_) return;
  fnKeyPressed_ = down;
  if (down) {
    pressed(pressedLine);
  } else {
    released(releasedLine);
  }
}

bool DictationHotkeyMonitor::isDictationKey(std::uint32_t keycode) const {
  switch (dictationHotkeyRow(storedChoice()).choice) {
    case DictationHotkeyChoice::leftOption:
    case DictationHotkeyChoice::rightOption:
      return keycode == keycodes_.leftOption || keycode == keycodes_.rightOption;
    case DictationHotkeyChoice::f13:
      return keycode == keycodes_.f13;
    case DictationHotkeyChoice::fn:
    case DictationHotkeyChoice::none:
      return keycode == keycodes_.fn;
  }
  return false;
}

void DictationHotkeyMonitor::cancelAsShortcut() {
  // The key's own release is then no news: the dictation has ended here.
  fnKeyPressed_ = false;
  dictationCancelled_ = true;
  consoleLine(QStringLiteral("⌨️ Another key went down with the dictation key - a shortcut, dictation cancelled"));
  // The app drops that recording: nothing is transcribed, saved or pasted.
  hooks_.send(QStringLiteral("onDictationShortcut"), QVariant());
}

bool DictationHotkeyMonitor::takeCancelledDictation() { return std::exchange(dictationCancelled_, false); }

void DictationHotkeyMonitor::handleF13KeyEvent(const RawKeyEvent& event) {
  // No state: every press, repeats included, starts; every release stops.
  if (event.keycode != keycodes_.f13) return;
  if (event.pressed) {
    pressed("🔥 F13 key pressed - starting dictation IMMEDIATELY");
  } else {
    released("🔥 F13 key released - stopping dictation");
  }
}

void DictationHotkeyMonitor::pressed(const char* line) {
  consoleLine(QString::fromUtf8(line));
  dictationCancelled_ = false;
  // Also hides a meeting prompt that is showing; a release leaves the flag.
  hooks_.meetings.setDictationActive(true);
  hooks_.send(QStringLiteral("onFnKeyPressed"), QVariant());
}

void DictationHotkeyMonitor::released(const char* line) {
  consoleLine(QString::fromUtf8(line));
  hooks_.send(QStringLiteral("onFnKeyReleased"), QVariant());
}

bool DictationHotkeyMonitor::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  // A key event passes the filter once per receiver on its way; the window
  // gets it first, and what is swallowed there reaches no widget.
  if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !watched->isWindowType()) return false;
  const auto* key = static_cast<const QKeyEvent*>(event);
  if (type == QEvent::KeyPress && key->key() == Qt::Key_W &&
      (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
    consoleLine(QStringLiteral("🏠 Cmd+W / Ctrl+W pressed - closing main window"));
    hooks_.hideWindow();
    return true;
  }
  // F13 is the global monitor's; the runner's widgets never see it.
  return dictationHotkeyRow(storedChoice()).choice == DictationHotkeyChoice::f13 &&
         key->nativeScanCode() == keycodes_.f13;
}

void DictationHotkeyMonitor::showHotkeySettingsWindow(QWidget* parent) {
  consoleLine(QStringLiteral("⌨️ Showing hotkey settings window"));
  QMetaObject::invokeMethod(
      this,
      [this, parent = QPointer<QWidget>(parent)] {
        if (chooser_) return;  // one chooser at a time
        chooser_ = new HotkeyChooserDialog(storedChoice(), parent, HotkeyKeycodes::fnKeyTitle(hooks_.settings));
        chooser_->setAttribute(Qt::WA_DeleteOnClose);
        chooser_->setWindowModality(Qt::ApplicationModal);
        connect(chooser_, &QDialog::accepted, this, [this, dialog = chooser_] {
          const auto value = dialog->selectedValue();
          if (!value) return;
          consoleLine(QStringLiteral("⌨️ Selected hotkey: ") + *value);
          applyHotkeySelection(*value);
        });
        chooser_->open();
      },
      Qt::QueuedConnection);
}

void DictationHotkeyMonitor::applyHotkeySelection(const QString& value) {
  consoleLine(QStringLiteral("⌨️ Applying hotkey selection: ") + value);
  hooks_.settings.setValue(QString::fromLatin1(kSelectedDictationHotkey), value);
  hooks_.send(QStringLiteral("onHotkeyChanged"), value);
  stopHotkeyMonitoring();
  startHotkeyMonitoring();
  consoleLine(QStringLiteral("✅ Hotkey selection applied successfully"));
}

}  // namespace runner
