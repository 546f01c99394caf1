/*
 * Subscribes to two D-Bus signals, the watcher service being registered and a host registering
 * with it, and runs the same callback for both. The static query asks the bus directly and needs
 * no instance.
 */
#include "features/desktop_integration/TrayHostWatch.h"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusServiceWatcher>
#include <QVariant>

namespace app {

TrayHostWatch::TrayHostWatch(std::function<void()> onHostMayHaveAppeared, QDBusConnection bus, QObject* parent)
    : QObject(parent), onHostMayHaveAppeared_(std::move(onHostMayHaveAppeared)), bus_(std::move(bus)) {
  // Without a bus connection nothing is subscribed, service_ stays null and the callback never
  // runs.
  if (!bus_.isConnected()) return;
  const QString service = QString::fromLatin1(kService);
  service_ = new QDBusServiceWatcher(service, bus_, QDBusServiceWatcher::WatchForRegistration, this);
  connect(service_, &QDBusServiceWatcher::serviceRegistered, this, &TrayHostWatch::onHostRegistered);
  // A host registering later with a watcher that was already there.
  bus_.connect(service, QString::fromLatin1(kPath), service, QStringLiteral("StatusNotifierHostRegistered"), this,
               SLOT(onHostRegistered()));
}

TrayHostWatch::~TrayHostWatch() {
  if (!bus_.isConnected()) return;
  const QString service = QString::fromLatin1(kService);
  bus_.disconnect(service, QString::fromLatin1(kPath), service, QStringLiteral("StatusNotifierHostRegistered"), this,
                  SLOT(onHostRegistered()));
}

bool TrayHostWatch::hostRegistered(const QDBusConnection& bus) {
  if (!bus.isConnected() || !bus.interface()) return false;
  const QString service = QString::fromLatin1(kService);
  // Asked first, so the proxy below, whose creation can block on a call to the service, is made
  // only when the name has an owner.
  if (!bus.interface()->isServiceRegistered(service)) return false;
  QDBusInterface watcher(service, QString::fromLatin1(kPath), service, bus);
  // An unreadable property gives an invalid QVariant, which toBool turns into false.
  return watcher.isValid() && watcher.property("IsStatusNotifierHostRegistered").toBool();
}

// Can run several times, and before a host exists, for instance when only the watcher has
// appeared.
void TrayHostWatch::onHostRegistered() {
  if (onHostMayHaveAppeared_) onHostMayHaveAppeared_();
}

}  // namespace app
