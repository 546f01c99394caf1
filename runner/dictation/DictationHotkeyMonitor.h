#pragma once

#include "runner/dictation/DictationHotkeyChoice.h"
#include "runner/dictation/HotkeyChooserDialog.h"
#include "runner/dictation/HotkeyKeycodes.h"

#include "platform/input/GlobalKeyMonitor.h"
#include "timing/ClockTimer.h"

#include <QObject>
#include <QPointer>
#include <QVariant>

#include <functional>

class QWidget;

namespace runner {

class MeetingDetectionService;
class RunnerSettings;

// The dictation hot key: while monitoring, the chosen key going down sends
// "onFnKeyPressed" to the app and going up "onFnKeyReleased", at once. The
// global monitor (raw key events of the whole display, the runner's own
// windows included) does all the routing; the local monitor, an event filter
// of the application, only hides the main window on Control-W (or Super-W)
// and keeps F13 from the runner's widgets. Another key going down while a
// modifier hot key is held makes it a shortcut: "onDictationShortcut" at
// once (the app drops that recording), the key's own release says nothing,
// and a paste asked for while the key is still held is dropped.
// The choice is read from the settings at every event and start; the
// chooser changes it.
// Thread: main thread (the global monitor posts its events here).
class DictationHotkeyMonitor : public QObject {
  Q_OBJECT

 public:
  struct Hooks {
    platform::input::GlobalKeyMonitor& keys;
    RunnerSettings& settings;
    MeetingDetectionService& meetings;
    std::function<bool()> isTrusted;
    std::function<HotkeyKeycodes(const RunnerSettings&)> resolveKeycodes;
    // A call to the app on the window-control channel; fire and forget.
    std::function<void(const QString& method, const QVariant& arguments)> send;
    // Queues the main window's close (Ctrl+W does what closing does).
    std::function<void()> hideWindow;
  };

  explicit DictationHotkeyMonitor(Hooks hooks);
  ~DictationHotkeyMonitor() override;

  void startHotkeyMonitoring();
  void stopHotkeyMonitoring();
  // Queues the chooser (application-modal); the caller does not wait for it.
  void showHotkeySettingsWindow(QWidget* parent);
  // Stores `value`, tells the app and restarts monitoring.
  void applyHotkeySelection(const QString& value);

  // The stored choice as stored, "fn" when none is.
  QString storedChoice() const;
  bool isGlobalMonitorInstalled() const { return globalInstalled_; }
  bool isLocalMonitorInstalled() const { return localInstalled_; }
  // The event kinds of the last start (HotkeyEventKind bits); 0 while off.
  std::uint32_t mask() const { return mask_; }
  HotkeyChooserDialog* chooser() const { return chooser_; }
  // True once after a dictation was cancelled as a shortcut, while its key
  // is still held: a paste then must not happen.
  bool takeCancelledDictation();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void handleKeyEvent(const platform::input::RawKeyEvent& event);
  HotkeyEventKind kindOf(const platform::input::RawKeyEvent& event) const;
  void handleModifierKey(bool down, const char* pressedLine, const char* releasedLine);
  void handleF13KeyEvent(const platform::input::RawKeyEvent& event);
  bool isDictationKey(std::uint32_t keycode) const;
  void cancelAsShortcut();
  void pressed(const char* line);
  void released(const char* line);

  Hooks hooks_;
  HotkeyKeycodes keycodes_;
  std::uint32_t mask_ = 0;
  bool globalInstalled_ = false;
  bool localInstalled_ = false;
  // The last down state of the Fn and Option keys; shared by their handlers.
  bool fnKeyPressed_ = false;
  bool dictationCancelled_ = false;
  // What the display reports held, from every raw event seen.
  bool fnHeld_ = false;
  bool leftOptionHeld_ = false;
  bool rightOptionHeld_ = false;
  timing::ClockTimer trustCheck_;
  QPointer<HotkeyChooserDialog> chooser_;
};

}  // namespace runner
