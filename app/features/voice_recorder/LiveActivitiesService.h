#pragma once

namespace app {

// The lock-screen recording panel of the target OS. Linux has none: the
// recorder holds the one instance and asks nothing of it.
class LiveActivitiesService {
 public:
  static LiveActivitiesService& instance() {
    static LiveActivitiesService service;
    return service;
  }

 private:
  LiveActivitiesService() = default;
};

}  // namespace app
