#pragma once

#include "runner/support/RunnerLog.h"
#include "timing/ClockTimer.h"

#include <QDateTime>

#include <chrono>
#include <functional>

namespace runner {

class UploadPartBuffer;

// When a chunk writer opens its multipart upload: a short delay after the
// writer has started, or at the finish when that comes first. The finish
// waits for the service's answer, since the last part goes only into an
// open upload; it stops waiting at a failure or after kOpenLimit.
//
// Thread: main thread, like the part buffer it opens.
class UploadOpener {
 public:
  static constexpr std::chrono::milliseconds kOpenLimit{10'000};
  static constexpr std::chrono::milliseconds kPoll{50};

  // `buffer` outlives the opener.
  UploadOpener(UploadPartBuffer& buffer, UnifiedLogger logger);

  // The writer has started: the upload opens after `delay` unless it has.
  void openAfter(std::chrono::milliseconds delay);
  void open();
  // The part buffer reported a failure to its owner: no answer will come.
  void noteFailure() { failureSeen_ = true; }
  // Opens the upload when it is not yet, then runs `then` (once) as soon as
  // the upload is open, a failure was heard, or kOpenLimit has passed.
  void whenOpen(std::function<void()> then);

 private:
  void poll(std::function<void()> then);

  UploadPartBuffer& buffer_;
  UnifiedLogger logger_;
  timing::ClockTimer delayTimer_;
  timing::ClockTimer pollTimer_;
  QDateTime deadline_;
  bool opened_ = false;
  bool failureSeen_ = false;
};

}  // namespace runner
