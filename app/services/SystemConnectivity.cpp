/*
 * Answers connectivity queries from Qt's QNetworkInformation and signals its changes. The
 * constructor only arms a one-shot timer; when that fires, attachBackend() gets a backend and ties
 * its change signals to a fresh checkConnectivity(). While no QNetworkInformation instance exists,
 * queries answer unknown.
 */
#include "services/SystemConnectivity.h"

#include "utils/Clock.h"
#include "utils/Logger.h"

#include <QCoreApplication>
#include <QDir>
#include <QNetworkInformation>
#include <QPointer>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("SystemConnectivity"));
  return instance;
}

// Asking Qt for a backend loads and probes every network-information plugin:
// only ask when one is installed at all.
bool hasBackendPlugin() {
  for (const QString& path : QCoreApplication::libraryPaths()) {
    if (!QDir(path + QStringLiteral("/networkinformation")).isEmpty(QDir::Files)) return true;
  }
  return false;
}

// The instance is shared by the whole process, so one that is already loaded is reused. Plugin
// files on disk do not prove that a backend loads, so the load result is tested as well.
QNetworkInformation* loadedInformation() {
  if (QNetworkInformation::instance()) return QNetworkInformation::instance();
  if (!hasBackendPlugin() || !QNetworkInformation::loadDefaultBackend()) return nullptr;
  return QNetworkInformation::instance();
}

ConnectivityKind kindOf(QNetworkInformation::TransportMedium medium) {
  switch (medium) {
    case QNetworkInformation::TransportMedium::Ethernet: return ConnectivityKind::ethernet;
    case QNetworkInformation::TransportMedium::WiFi: return ConnectivityKind::wifi;
    case QNetworkInformation::TransportMedium::Cellular: return ConnectivityKind::mobile;
    case QNetworkInformation::TransportMedium::Bluetooth: return ConnectivityKind::bluetooth;
    default: return ConnectivityKind::unknown;
  }
}

}  // namespace

SystemConnectivity::SystemConnectivity(QObject* parent) : Connectivity(parent) {
  QPointer<SystemConnectivity> self(this);
  backendTimer_ = Clock::current().singleShot(kBackendDelay, [self] {
    if (self) self->attachBackend();
  });
}

void SystemConnectivity::attachBackend() {
  QNetworkInformation* information = loadedInformation();
  if (!information) {
    logger().warning(QStringLiteral("⚠️ No network information backend; connectivity counts as unknown"));
    return;
  }
  // Each report queries afresh instead of using the signal's argument, because the answer depends
  // on both reachability and medium. A switch that changes both can therefore emit twice.
  const auto report = [this] { emit connectivityChanged(checkConnectivity()); };
  connect(information, &QNetworkInformation::reachabilityChanged, this, report);
  connect(information, &QNetworkInformation::transportMediumChanged, this, report);
  // Unknown so far counted as connected: only a known disconnection is news.
  if (checkConnectivity() == QList<ConnectivityKind>{ConnectivityKind::none}) report();
}

QList<ConnectivityKind> SystemConnectivity::checkConnectivity() {
  const QNetworkInformation* information = QNetworkInformation::instance();
  if (!information) return {ConnectivityKind::unknown};
  switch (information->reachability()) {
    case QNetworkInformation::Reachability::Unknown: return {ConnectivityKind::unknown};
    case QNetworkInformation::Reachability::Disconnected: return {ConnectivityKind::none};
    // Local, Site and Online all land here: a network without internet access still counts as
    // connected, and an unlisted medium gives unknown, not none.
    default: return {kindOf(information->transportMedium())};
  }
}

}  // namespace app
