/*
 * Tells the sound sources where the recording ends, then polls them in a coroutine until they have
 * delivered up to that point or the limit is used up.
 */
#include "runner/recording/SoundDrain.h"

#include "platform/capture/PulseRecordStream.h"
#include "runner/recording/AVCaptureMicrophoneManager.h"
#include "timing/Clock.h"

#include <QPointer>

namespace runner {

QCoro::Task<std::chrono::milliseconds> drainSoundTo(std::int64_t endNs, AVCaptureMicrophoneManager* microphone,
                                                    platform::capture::PulseRecordStream* system,
                                                    std::chrono::milliseconds step, std::chrono::milliseconds limit,
                                                    QObject* owner) {
  // Noted up front, because a null QPointer alone can't tell a destroyed owner from one never
  // given.
  const bool guarded = owner != nullptr;
  QPointer<QObject> alive(owner);
  if (microphone) microphone->finishAt(endNs);
  if (system) system->finishAt(endNs);
  std::chrono::milliseconds waited{0};
  while (waited < limit) {
    if ((!microphone || microphone->hasDeliveredToEnd()) && (!system || system->hasDeliveredToEnd())) break;
    auto pause = timing::Clock::current().sleep(step);
    co_await pause;
    if (guarded && !alive) co_return waited;
    // Counts steps, not measured time: with a step of 50 ms and a limit of 120 ms the loop pauses
    // up to three times and returns 150.
    waited += step;
  }
  co_return waited;
}

}  // namespace runner
