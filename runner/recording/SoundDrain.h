#pragma once

#include <QCoroTask>

#include <chrono>
#include <cstdint>

class QObject;

namespace platform::capture {
class PulseRecordStream;
}

namespace runner {

class AVCaptureMicrophoneManager;

// Asks each sound source given (either may be null) for everything it
// captured up to `endNs` and waits, in steps of `step` on the app clock,
// until both have handed it over or `limit` has passed: the server hands
// over its last blocks a block and its latency after their capture. Returns
// how long it waited. With an `owner`, the wait ends early once the owner
// (which holds the sources) is gone.
QCoro::Task<std::chrono::milliseconds> drainSoundTo(std::int64_t endNs, AVCaptureMicrophoneManager* microphone,
                                                    platform::capture::PulseRecordStream* system,
                                                    std::chrono::milliseconds step, std::chrono::milliseconds limit,
                                                    QObject* owner = nullptr);

}  // namespace runner
