#pragma once

namespace app {

// What a permission request asks for.
struct NotificationPermissionRequest {
  bool alert = true;
  bool badge = true;
  bool sound = true;
  bool announcement = false;
  bool carPlay = false;
  bool criticalAlert = false;
  bool provisional = false;
  bool providesAppNotificationSettings = false;
};

}  // namespace app
