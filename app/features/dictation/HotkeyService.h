#pragma once

#include "engine/BinaryMessenger.h"

#include <QCoroTask>
#include <QString>

#include <functional>

namespace app {

// The dictation hot key as the runner keeps it, over the window-control channel.
class HotkeyService {
 public:
  static constexpr const char* kWindowControlChannel = "io.vantrel.app/window_control";

  explicit HotkeyService(const engine::BinaryMessenger::Endpoint& messenger);

  const engine::BinaryMessenger::Endpoint& messenger() const { return messenger_; }

  // "fn", "leftOption", "rightOption", "f13" or "none"; "fn" when the runner
  // answers nothing or the call fails.
  QCoro::Task<QString> getDictationHotkey();
  // The label of a hot-key id ("none": empty; unknown ids: "Fn").
  static QString getHotkeyDisplayName(const QString& hotkeyId);

  // One slot: called with the new id when the runner reports a change.
  std::function<void(const QString& hotkeyId)> hotkeyChangeListener;
  // What the runner's "onHotkeyChanged" call runs.
  void handleHotkeyChanged(const QString& hotkeyId);

 private:
  const engine::BinaryMessenger::Endpoint& messenger_;
};

}  // namespace app
