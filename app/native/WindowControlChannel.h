#pragma once

#include "engine/BinaryMessenger.h"
#include "native/NativeReply.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>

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

  // "globalPaste": the runner pastes into the focused application.
  QCoro::Task<NativeAck> globalPaste() const;
  // "getFocusedWindow": the runner's map as sent (appName, windowTitle, ...);
  // none when the answer is empty or not a map.
  QCoro::Task<NativeReply<QVariantMap>> getFocusedWindow() const;

  // The dictation panel.
  QCoro::Task<NativeAck> showDictationHUD(bool offsetForRecording) const;
  QCoro::Task<NativeAck> hideDictationHUD() const;
  QCoro::Task<NativeAck> preloadDictationHUD() const;
  QCoro::Task<NativeAck> updateDictationRecordingState(bool recording) const;
  QCoro::Task<NativeAck> updateDictationProcessingState(bool processing) const;
  QCoro::Task<NativeAck> updateDictationTranscriptionText(QString text) const;

 private:
  // A call whose only result is whether it worked.
  QCoro::Task<NativeAck> acknowledged(QString method, QVariant arguments = {}) const;

  const engine::BinaryMessenger::Endpoint& messenger_;
};

}  // namespace app
