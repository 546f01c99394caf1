#pragma once

#include <QByteArray>

#include <cstdlib>
#include <ctime>
#include <optional>

namespace meetingstest {

// The process's local time zone set by a POSIX TZ value for one scope.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) previous_ = QByteArray(old);
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (previous_) {
      setenv("TZ", previous_->constData(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<QByteArray> previous_;
};

}  // namespace meetingstest
