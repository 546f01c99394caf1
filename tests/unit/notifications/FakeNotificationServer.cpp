/*
 * Answers Notify on a bus connection of its own and keeps each call in received_ under a new id,
 * counting up from 7; the id to replace is ignored. click() and close() send their signals for
 * whatever id they are given, even one never handed out. The destructor gives the name back, so
 * that a later instance can take it.
 */
#include "FakeNotificationServer.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kConnection = QStringLiteral("fake-notification-server");

}  // namespace

FakeNotificationServer::FakeNotificationServer()
    : bus_(QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConnection)) {
  if (!bus_.isConnected()) return;
  // The object comes before the name, so that a client that sees the name can already call it.
  serving_ = bus_.registerObject(kPath, this, QDBusConnection::ExportAllSlots) && bus_.registerService(kService);
}

FakeNotificationServer::~FakeNotificationServer() {
  if (bus_.isConnected()) {
    bus_.unregisterService(kService);
    bus_.unregisterObject(kPath);
  }
  QDBusConnection::disconnectFromBus(kConnection);
}

quint32 FakeNotificationServer::Notify(const QString&, quint32, const QString&, const QString& summary, const QString&,
                                       const QStringList& actions, const QVariantMap&, qint32) {
  received_.push_back({nextId_, summary, actions});
  return nextId_++;
}

void FakeNotificationServer::click(quint32 id, const QString& actionKey) {
  QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, QStringLiteral("ActionInvoked"));
  signal << id << actionKey;
  bus_.send(signal);
}

void FakeNotificationServer::close(quint32 id) {
  QDBusMessage signal = QDBusMessage::createSignal(kPath, kService, QStringLiteral("NotificationClosed"));
  signal << id << quint32(2);  // dismissed by the user
  bus_.send(signal);
}
