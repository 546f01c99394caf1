#include "services/SystemConnectivity.h"

#include "utils/Logger.h"

#include <QNetworkInformation>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("SystemConnectivity"));
  return instance;
}

QNetworkInformation* loadedInformation() {
  if (!QNetworkInformation::instance() && !QNetworkInformation::loadDefaultBackend()) return nullptr;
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
  QNetworkInformation* information = loadedInformation();
  if (!information) {
    logger().warning(QStringLiteral("⚠️ No network information backend; connectivity counts as unknown"));
    return;
  }
  const auto report = [this] { emit connectivityChanged(checkConnectivity()); };
  connect(information, &QNetworkInformation::reachabilityChanged, this, report);
  connect(information, &QNetworkInformation::transportMediumChanged, this, report);
}

QList<ConnectivityKind> SystemConnectivity::checkConnectivity() {
  const QNetworkInformation* information = QNetworkInformation::instance();
  if (!information) return {ConnectivityKind::unknown};
  switch (information->reachability()) {
    case QNetworkInformation::Reachability::Unknown: return {ConnectivityKind::unknown};
    case QNetworkInformation::Reachability::Disconnected: return {ConnectivityKind::none};
    default: return {kindOf(information->transportMedium())};
  }
}

}  // namespace app
