/*
 * Posts notifications over D-Bus and brings clicks on them back to the application. The server's
 * reply to a post carries an id, under which the payload is kept; a later click signal with that
 * id takes the payload out and hands it to the tap handler, while a close signal just drops it.
 * The signals are subscribed to before the first post is sent, and the replies arrive through the
 * event loop.
 */
#include "platform/notifications/FreedesktopNotificationCenter.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

namespace platform {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
// The action a click on the notification's body invokes.
const QString kDefaultAction = QStringLiteral("default");

}  // namespace

FreedesktopNotificationCenter::FreedesktopNotificationCenter() = default;

void FreedesktopNotificationCenter::listen(QDBusConnection& bus) {
  // Marked as asked before connecting, so a failed subscription is not tried again.
  if (listenAsked_) return;
  listenAsked_ = true;
  // Any sender: the server's unique name changes when it restarts.
  listening_ = bus.connect(QString(), kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                           SLOT(onActionInvoked(quint32, QString))) &&
               bus.connect(QString(), kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                           SLOT(onNotificationClosed(quint32, quint32)));
}

// The completion may be empty. Without a session bus it runs inside this call; otherwise it runs
// later, when the server has replied.
void FreedesktopNotificationCenter::add(const NotificationRequest& request,
                                        std::function<void(const std::optional<QString>&)> completion) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    if (completion) completion(QStringLiteral("no session bus"));
    return;
  }
  // Clicks and closes only concern notifications posted here: the bus is
  // joined at the first one, not at start-up.
  listen(bus);
  QDBusMessage msg = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
  QVariantMap hints;
  if (request.defaultSound) hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
  QStringList actions;
  // Actions are a flat list of key and label pairs, so the key needs a second string even without
  // a label.
  if (request.payload) actions << kDefaultAction << QString();  // the label of a click is the server's
  // The order and the integer casts form the D-Bus signature of Notify. The 0 asks for a new
  // notification instead of replacing one, and -1 leaves the expiry to the server.
  msg << QCoreApplication::applicationName() << quint32(0) << QString() << request.title << request.body << actions
      << hints << qint32(-1);
  // A child of this object: if the center is destroyed before the reply, the watcher goes too and
  // the completion never runs.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg), this);
  // Copied, since the caller's request may be gone when the reply arrives.
  const std::optional<QString> payload = request.payload;
  QPointer<FreedesktopNotificationCenter> self(this);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                   [self, completion, payload](QDBusPendingCallWatcher* w) {
                     QDBusPendingReply<quint32> reply = *w;
                     if (!reply.isError() && payload && self) self->payloads_.insert(reply.value(), *payload);
                     if (completion) {
                       completion(reply.isError() ? std::optional<QString>(reply.error().message())
                                                  : std::nullopt);
                     }
                     w->deleteLater();
                   });
}

void FreedesktopNotificationCenter::onActionInvoked(quint32 id, const QString& actionKey) {
  // Other applications' notifications share the signal; only ours are known.
  if (actionKey != kDefaultAction) return;
  const auto it = payloads_.constFind(id);
  if (it == payloads_.constEnd()) return;
  // Copied out before the erase ends the entry's life. Erasing before the handler runs means a
  // repeated click on the same id finds nothing, and the handler is free to post again.
  const QString payload = *it;
  payloads_.erase(it);
  if (tapHandler_) tapHandler_(payload);
}

void FreedesktopNotificationCenter::onNotificationClosed(quint32 id, quint32 reason) {
  Q_UNUSED(reason);
  // Does nothing for an id already clicked or posted by another application.
  payloads_.remove(id);
}

}  // namespace platform
