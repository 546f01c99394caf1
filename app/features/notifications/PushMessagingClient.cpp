#include "features/notifications/PushMessagingClient.h"

#include "services/Preferences.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <QCoroSignal>

#include <memory>

namespace app {
namespace {

const QString kNotificationsService = QStringLiteral("org.freedesktop.Notifications");

// One query of the bus daemon; an empty message when it failed or timed out.
QCoro::Task<QDBusMessage> askBus(QDBusConnection bus, QString method, QVariantList arguments) {
  QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                        QStringLiteral("/org/freedesktop/DBus"),
                                                        QStringLiteral("org.freedesktop.DBus"), method);
  message.setArguments(arguments);
  auto watcher = std::make_unique<QDBusPendingCallWatcher>(
      bus.asyncCall(message, int(DesktopPushMessagingClient::kBusDeadline.count())));
  if (!watcher->isFinished()) {
    co_await qCoro(watcher.get(), &QDBusPendingCallWatcher::finished,
                   DesktopPushMessagingClient::kBusDeadline + std::chrono::milliseconds(500));
  }
  co_return watcher->isFinished() ? watcher->reply() : QDBusMessage();
}

}  // namespace

DesktopPushMessagingClient::DesktopPushMessagingClient(std::function<bool()> switchedOff, QString bus)
    : switchedOff_(std::move(switchedOff)), bus_(std::move(bus)) {}

QCoro::Task<bool> DesktopPushMessagingClient::serverReachable() {
  QDBusConnection bus = bus_.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(bus_);
  if (!bus.isConnected()) co_return false;
  const QDBusMessage owner = co_await askBus(bus, QStringLiteral("NameHasOwner"), {kNotificationsService});
  if (owner.type() == QDBusMessage::ReplyMessage && !owner.arguments().isEmpty() &&
      owner.arguments().first().toBool()) {
    co_return true;
  }
  const QDBusMessage activatable = co_await askBus(bus, QStringLiteral("ListActivatableNames"), {});
  co_return activatable.type() == QDBusMessage::ReplyMessage && !activatable.arguments().isEmpty() &&
      activatable.arguments().first().toStringList().contains(kNotificationsService);
}

QCoro::Task<NotificationAuthorizationStatus> DesktopPushMessagingClient::authorizationStatus() {
  if (switchedOff_ && switchedOff_()) co_return NotificationAuthorizationStatus::denied;
  const bool reachable = co_await serverReachable();
  co_return reachable ? NotificationAuthorizationStatus::authorized : NotificationAuthorizationStatus::notDetermined;
}

QCoro::Task<NotificationAuthorizationStatus> DesktopPushMessagingClient::requestPermission(
    NotificationPermissionRequest) {
  return authorizationStatus();
}

PushMessagingClient& PushMessagingClient::desktop() {
  static DesktopPushMessagingClient client(
      [] { return Preferences::shared().getBool(DesktopPushMessagingClient::kSwitchedOffKey).value_or(false); });
  return client;
}

}  // namespace app
