#pragma once

#include <QString>

#include <optional>

namespace app {

// A push message received while the app is not in front.
struct PushMessage {
  QString messageId;
  std::optional<QString> notificationTitle;  // when it carries a notification
};

}  // namespace app
