#pragma once

#include "engine/BinaryMessenger.h"
#include "native/WindowControlChannel.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace app {

class DictationProvider;
class MacRecordingProvider;
class SystemTrayService;

// The dictation hot key as the runner keeps it, and the window gestures the
// library's recording panel asks the runner for.
class HotkeyService {
 public:
  explicit HotkeyService(const engine::BinaryMessenger::Endpoint& messenger);
  ~HotkeyService();
  HotkeyService(const HotkeyService&) = delete;
  HotkeyService& operator=(const HotkeyService&) = delete;

  // What the runner's calls on the window-control channel reach.
  struct Targets {
    MacRecordingProvider* screenRecording = nullptr;
    MacRecordingProvider* audioRecording = nullptr;
    // Default: the root navigator's current context.
    std::function<QWidget*()> navigatorContext;
    DictationProvider* dictation = nullptr;  // none: the hot key only logs
    // The window's visibility and the closed panel's dictation flag go to it; none: to no tray.
    SystemTrayService* tray = nullptr;
  };
  // Installs the app's one handler of the runner's window-control calls and
  // starts the runner's hot-key monitoring, once; completes when the
  // monitoring has started (or its one retry has failed).
  QCoro::Task<> initialize(Targets targets);
  bool isInitialized() const { return initialized_; }
  // One runner call as the handler runs it: done when the action is. An
  // error text when the call's argument has the wrong type (the call fails);
  // otherwise none, and the runner gets null.
  QCoro::Task<std::optional<QString>> handleWindowControlCall(QString method, QVariant arguments);

  static constexpr std::chrono::milliseconds kAccessibilityCheckDelay{200};
  static constexpr std::chrono::milliseconds kMonitoringRetryDelay{1000};

  const WindowControlChannel& windowControl() const { return windowControl_; }

  // "fn", "leftOption", "rightOption", "f13" or "none"; "fn" when the runner
  // answers nothing or the call fails.
  QCoro::Task<QString> getDictationHotkey();
  // The label of a hot-key id ("none": empty; "fn" and unknown ids: the key
  // the runner hears as "fn", "Right Ctrl").
  static QString getHotkeyDisplayName(const QString& hotkeyId);

  // One slot: called with the new id when the runner reports a change.
  std::function<void(const QString& hotkeyId)> hotkeyChangeListener;
  // What the runner's "onHotkeyChanged" call runs.
  void handleHotkeyChanged(const QString& hotkeyId);

 private:
  QCoro::Task<> stopRecording(MacRecordingProvider* target, const char* kind);
  QCoro::Task<> startHotkeyMonitoring();
  void handleFnKeyPressed();
  // The key release and the panel's stop: ends the capture, closes nothing.
  QCoro::Task<> stopDictation(const char* failureLog);
  QCoro::Task<> handleHUDClosed();

  const engine::BinaryMessenger::Endpoint& messenger_;
  // The engine may go first at shutdown: then there is nothing to unregister.
  QPointer<engine::BinaryMessenger> messengerAlive_;
  WindowControlChannel windowControl_;
  Targets targets_;
  bool initialized_ = false;
  // Expires with the service: a monitoring start still waiting then stops.
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace app
