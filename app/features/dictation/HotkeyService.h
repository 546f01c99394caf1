#pragma once

#include "engine/BinaryMessenger.h"
#include "native/WindowControlChannel.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace app {

// The dictation hot key as the runner keeps it, and the window gestures the
// library's recording panel asks the runner for.
class HotkeyService {
 public:
  explicit HotkeyService(const engine::BinaryMessenger::Endpoint& messenger);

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
  WindowControlChannel windowControl_;
};

}  // namespace app
