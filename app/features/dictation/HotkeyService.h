#pragma once

#include "engine/BinaryMessenger.h"
#include "native/WindowControlChannel.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QString>

#include <functional>

class QWidget;

namespace app {

class MacRecordingProvider;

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
  };
  // Installs the app's one handler of the runner's window-control calls, once.
  void initialize(Targets targets);
  bool isInitialized() const { return initialized_; }
  // One runner call as the handler runs it; answers null when the action is done.
  QCoro::Task<> handleWindowControlCall(QString method, QVariant arguments);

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

  const engine::BinaryMessenger::Endpoint& messenger_;
  // The engine may go first at shutdown: then there is nothing to unregister.
  QPointer<engine::BinaryMessenger> messengerAlive_;
  WindowControlChannel windowControl_;
  Targets targets_;
  bool initialized_ = false;
};

}  // namespace app
