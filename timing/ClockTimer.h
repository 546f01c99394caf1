#pragma once

#include <memory>

namespace timing {

// A timer started by a Clock. The handle owns the timer: cancel() or
// destroying the handle stops it, so an owner that dies never gets a late
// callback. Move-only; an empty handle is inactive.
class ClockTimer {
 public:
  // What a clock implementation keeps behind one handle.
  class Backend {
   public:
    virtual ~Backend() = default;
    virtual void cancel() = 0;
    virtual bool isActive() const = 0;
  };

  ClockTimer() = default;
  explicit ClockTimer(std::unique_ptr<Backend> backend);
  ClockTimer(ClockTimer&&) noexcept = default;
  ClockTimer& operator=(ClockTimer&& other) noexcept;
  ClockTimer(const ClockTimer&) = delete;
  ClockTimer& operator=(const ClockTimer&) = delete;
  ~ClockTimer();

  void cancel();
  // Single-shot: true until it fired or was cancelled. Repeating: until cancelled.
  bool isActive() const;

 private:
  std::unique_ptr<Backend> backend_;
};

}  // namespace timing
