#include "platform/notifications/FreedesktopNotificationCenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace platform {

void FreedesktopNotificationCenter::add(const NotificationRequest& request,
                                        std::function<void(const std::optional<QString>&)> completion) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    if (completion) completion(QStringLiteral("no session bus"));
    return;
  }
  QDBusMessage msg = QDBusMessage::createMethodCall(
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
      QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
  QVariantMap hints;
  if (request.defaultSound) hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
  msg << QCoreApplication::applicationName() << quint32(0) << QString() << request.title << request.body
      << QStringList() << hints << qint32(-1);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [completion](QDBusPendingCallWatcher* w) {
                     QDBusPendingReply<quint32> reply = *w;
                     if (completion) {
                       completion(reply.isError() ? std::optional<QString>(reply.error().message())
                                                  : std::nullopt);
                     }
                     w->deleteLater();
                   });
}

}  // namespace platform
