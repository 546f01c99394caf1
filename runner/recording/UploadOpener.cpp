/*
 * Starts the multipart upload once, from the delay timer or from the finish, and then polls the
 * buffer until the finish may go on.
 */
#include "runner/recording/UploadOpener.h"

#include "runner/recording/UploadPartBuffer.h"
#include "timing/Clock.h"

namespace runner {

UploadOpener::UploadOpener(UploadPartBuffer& buffer, UnifiedLogger logger)
    : buffer_(buffer), logger_(std::move(logger)) {}

void UploadOpener::openAfter(std::chrono::milliseconds delay) {
  if (opened_) return;
  delayTimer_ = timing::Clock::current().singleShot(delay, [this] { open(); });
}

void UploadOpener::open() {
  if (opened_) return;
  // Set before the call, so a late timer or a second request starts no other upload. It means
  // asked for, not answered; isMultipartReady tells the answer.
  opened_ = true;
  delayTimer_.cancel();
  buffer_.initializeMultipartUpload();
}

void UploadOpener::whenOpen(std::function<void()> then) {
  open();
  deadline_ = timing::Clock::current().now().addMSecs(kOpenLimit.count());
  poll(std::move(then));
}

void UploadOpener::poll(std::function<void()> then) {
  const bool timedOut = timing::Clock::current().now() >= deadline_;
  if (buffer_.isMultipartReady() || failureSeen_ || timedOut) {
    // An upload found ready at the last poll counts as open even past the deadline, so no error is
    // logged.
    if (timedOut && !buffer_.isMultipartReady()) {
      logger_.error(QStringLiteral("The upload did not open within %1 ms").arg(kOpenLimit.count()));
    }
    then();
    return;
  }
  pollTimer_ = timing::Clock::current().singleShot(kPoll, [this, then] { poll(then); });
}

}  // namespace runner
