/*
 * Starts a recording mode only when the other one is idle, and connects the tray's items to the
 * same check. The result of a start is read from the target's state once its activation has
 * finished.
 */
#include "features/recording/RecordingStarter.h"

#include "features/recording/MacRecordingProvider.h"

namespace app {

bool RecordingStarter::isBusy(const MacRecordingProvider& provider) {
  return provider.isActivating() || provider.isStarting() || provider.isRecording() || provider.isHUDModeActive();
}

QCoro::Task<RecordingStarter::Outcome> RecordingStarter::start(MacRecordingProvider& target,
                                                               const MacRecordingProvider& other) {
  // Checked before the target is touched, so a refused start changes nothing. A busy target is not
  // refused here.
  if (isBusy(other)) co_return Outcome::otherKindBusy;
  auto activating = target.activateRecordingMode();
  co_await activating;
  // The holders live as long as the app: reading the target afterwards is safe.
  co_return target.isHUDModeActive() || target.isRecording() ? Outcome::started : Outcome::declined;
}

void RecordingStarter::installTrayCallbacks(SystemTrayService::Callbacks& callbacks, MacRecordingProvider& screen,
                                            MacRecordingProvider& audio) {
  // The callbacks outlive this call and hold plain pointers, so both holders must outlive the
  // callbacks.
  MacRecordingProvider* s = &screen;
  MacRecordingProvider* a = &audio;
  callbacks.onStartScreenRecording = [s, a] { auto starting = start(*s, *a); };  // runs on by itself
  callbacks.onStartAudioRecording = [s, a] { auto starting = start(*a, *s); };
  callbacks.onStopScreenRecording = [s] { auto stopping = s->deactivateRecordingMode(); };
  callbacks.onStopAudioRecording = [a] { auto stopping = a->deactivateRecordingMode(); };
}

}  // namespace app
