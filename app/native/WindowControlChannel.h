#pragma once

#include "engine/BinaryMessenger.h"
#include "native/NativeReply.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace app {

// The runner's main-window channel: the dictation hot key, the
// accessibility check and window gestures.
class WindowControlChannel {
 public:
  explicit WindowControlChannel(const engine::BinaryMessenger::Endpoint& messenger);

  // "getDictationHotkey": the hot-key id, none when the runner sent nothing.
  QCoro::Task<NativeReply<QString>> getDictationHotkey() const;
  // "checkAccessibilityPermissions": none when the call failed or the answer
  // is not a boolean; false for an empty answer.
  QCoro::Task<std::optional<bool>> checkAccessibilityPermissions() const;
  // "requestAccessibilityPermissions": asks for the grant; the runner's
  // answer says only whether the call was taken.
  QCoro::Task<NativeAck> requestAccessibilityPermissions() const;
  QCoro::Task<NativeAck> showHotkeySettings() const;
  // "showWindow" / "hideWindow": the runner shows (and activates) or hides
  // the main window and reports its visibility back.
  QCoro::Task<NativeAck> showWindow() const;
  QCoro::Task<NativeAck> hideWindow() const;
  QCoro::Task<NativeAck> startWindowDrag() const;

 private:
  const engine::BinaryMessenger::Endpoint& messenger_;
};

}  // namespace app
