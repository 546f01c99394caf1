#pragma once

#include "features/desktop_integration/SystemTrayService.h"

#include <QCoroTask>

namespace app {

class MacRecordingProvider;

// Starts one recording mode from an entry point (the sidebar's new-item menu,
// the menu bar, the tray, a meeting prompt): never while the other mode is
// busy. The AI consent and the permissions are the holder's own gate.
class RecordingStarter {
 public:
  enum class Outcome { started, otherKindBusy, declined };

  static QCoro::Task<Outcome> start(MacRecordingProvider& target, const MacRecordingProvider& other);

  // The tray's start items start a mode this way; its stop items leave it.
  static void installTrayCallbacks(SystemTrayService::Callbacks& callbacks, MacRecordingProvider& screen,
                                   MacRecordingProvider& audio);

  // A recording mode is busy from the moment its start is asked (through its
  // consent and permission gate), while it records, and while its HUD mode is active.
  static bool isBusy(const MacRecordingProvider& provider);
};

}  // namespace app
