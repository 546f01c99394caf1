#include "features/notifications/PushMessagingClient.h"

namespace app {
namespace {

// Freedesktop notifications have no per-application consent: what the
// desktop shows is the user's choice in the notification server.
class DesktopPushMessagingClient : public PushMessagingClient {
 public:
  QCoro::Task<NotificationAuthorizationStatus> requestPermission(NotificationPermissionRequest) override {
    co_return NotificationAuthorizationStatus::authorized;
  }
  QCoro::Task<NotificationAuthorizationStatus> authorizationStatus() override {
    co_return NotificationAuthorizationStatus::authorized;
  }
};

}  // namespace

PushMessagingClient& PushMessagingClient::desktop() {
  static DesktopPushMessagingClient client;
  return client;
}

}  // namespace app
