/*
 * Forwards to the backend a clock supplied and releases it on cancel, so a second cancel does
 * nothing.
 */
#include "timing/ClockTimer.h"

namespace timing {

ClockTimer::ClockTimer(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {}

ClockTimer& ClockTimer::operator=(ClockTimer&& other) noexcept {
  if (this != &other) {
    // The old timer must stop before its backend is replaced.
    cancel();
    backend_ = std::move(other.backend_);
  }
  return *this;
}

ClockTimer::~ClockTimer() { cancel(); }

void ClockTimer::cancel() {
  if (backend_) backend_->cancel();
  backend_.reset();
}

bool ClockTimer::isActive() const { return backend_ && backend_->isActive(); }

}  // namespace timing
