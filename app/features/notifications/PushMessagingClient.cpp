/*
 * Answers permission questions by looking for a notification server on D-Bus.
 * authorizationStatus() reads the user's switch first and only then calls serverReachable(), which
 * sends up to two queries through askBus(). A failed query shows up as a message that is not a
 * reply, so it counts as "no" and is not thrown.
 */
#include "features/notifications/PushMessagingClient.h"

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
  // A call that has already finished, for example by failing at once, needs no wait.
  if (!watcher->isFinished()) {
    // Waits 2000 + 500 = 2500 ms, longer than the call's own 2000 ms timeout, so that D-Bus
    // normally reports the timeout first.
    auto finishedSignal = qCoro(watcher.get(), &QDBusPendingCallWatcher::finished,
                                DesktopPushMessagingClient::kBusDeadline + std::chrono::milliseconds(500));
    co_await finishedSignal;
  }
  // The empty message is not of type ReplyMessage, so callers reject it just as they reject an
  // error reply.
  co_return watcher->isFinished() ? watcher->reply() : QDBusMessage();
}

}  // namespace

DesktopPushMessagingClient::DesktopPushMessagingClient(std::function<bool()> switchedOff, QString bus)
    : switchedOff_(std::move(switchedOff)), bus_(std::move(bus)) {}

QCoro::Task<bool> DesktopPushMessagingClient::serverReachable() {
  QDBusConnection bus = bus_.isEmpty() ? QDBusConnection::sessionBus() : QDBusConnection(bus_);
  // Also covers a connection name that Qt does not know, which yields a disconnected object.
  if (!bus.isConnected()) co_return false;
  auto askOwner = askBus(bus, QStringLiteral("NameHasOwner"), {kNotificationsService});
  const QDBusMessage owner = co_await askOwner;
  // An error or a "no" does not settle it: the server may be startable on demand, which the second
  // query finds out.
  if (owner.type() == QDBusMessage::ReplyMessage && !owner.arguments().isEmpty() &&
      owner.arguments().first().toBool()) {
    co_return true;
  }
  auto askActivatable = askBus(bus, QStringLiteral("ListActivatableNames"), {});
  const QDBusMessage activatable = co_await askActivatable;
  co_return activatable.type() == QDBusMessage::ReplyMessage && !activatable.arguments().isEmpty() &&
      activatable.arguments().first().toStringList().contains(kNotificationsService);
}

QCoro::Task<NotificationAuthorizationStatus> DesktopPushMessagingClient::authorizationStatus() {
  // An empty callback means no switch, and calling it would throw. A switch that is set answers
  // without any bus traffic.
  if (switchedOff_ && switchedOff_()) co_return NotificationAuthorizationStatus::denied;
  auto serverReachableCall = serverReachable();
  const bool reachable = co_await serverReachableCall;
  co_return reachable ? NotificationAuthorizationStatus::authorized : NotificationAuthorizationStatus::notDetermined;
}

// The requested kinds are ignored, as the answer does not depend on them.
QCoro::Task<NotificationAuthorizationStatus> DesktopPushMessagingClient::requestPermission(
    NotificationPermissionRequest) {
  return authorizationStatus();
}

}  // namespace app
