/*
 * Checks a notification request from the app, looks up the current delegate and hands it the title
 * and body. The app hears an error if a text is missing or no delegate exists, and success once
 * the delegate has been called.
 */
#include "runner/channels/NativeNotificationChannel.h"

#include "runner/channels/ChannelArguments.h"
#include "runner/channels/NotificationPoster.h"
#include "runner/support/RunnerLog.h"

#include "engine/ChannelNames.h"

namespace runner {

NativeNotificationChannel::NativeNotificationChannel(const engine::BinaryMessenger::Endpoint& messenger,
                                                     DelegateLookup delegate)
    : MethodChannelHandler(messenger, engine::channels::kNativeNotification,
                           QStringLiteral("🔔 Native notification method called: ")),
      delegate_(std::move(delegate)) {
  addMethod(QStringLiteral("showNotification"),
            [this](const engine::MethodCall& call, const engine::MethodResult& result) { showNotification(call, result); });
}

void NativeNotificationChannel::showNotification(const engine::MethodCall& call,
                                                 const engine::MethodResult& result) const {
  const auto title = textArgument(call.arguments, "title");
  const auto body = textArgument(call.arguments, "body");
  if (!title || !body) {
    result.error(QStringLiteral("INVALID_ARGUMENTS"), QStringLiteral("Title and body required"));
    return;
  }
  consoleLine(QStringLiteral("🔔 Showing native notification - ") + *title);
  // The lookup runs on every call and its pointer is not kept, since the delegate may appear or go
  // between calls. An unset lookup counts as no delegate, because calling an empty std::function
  // would throw.
  NotificationPoster* delegate = delegate_ ? delegate_() : nullptr;
  if (!delegate) {
    result.error(QStringLiteral("NO_DELEGATE"), QStringLiteral("Could not access app delegate"));
    return;
  }
  // Whether the desktop accepted it is the delegate's to log, not the app's to hear.
  delegate->showNativeNotification(*title, *body);
  result.success();
}

}  // namespace runner
