/*
 * Turns the system's list of network links into log text and into one yes-or-no answer on whether
 * the app counts as connected.
 */
#include "services/ConnectivityKind.h"

#include <QStringList>

#include <algorithm>

namespace app {

QString valueName(ConnectivityKind kind) {
  switch (kind) {
    case ConnectivityKind::wifi: return QStringLiteral("wifi");
    case ConnectivityKind::ethernet: return QStringLiteral("ethernet");
    case ConnectivityKind::mobile: return QStringLiteral("mobile");
    case ConnectivityKind::vpn: return QStringLiteral("vpn");
    case ConnectivityKind::bluetooth: return QStringLiteral("bluetooth");
    case ConnectivityKind::other: return QStringLiteral("other");
    case ConnectivityKind::none: return QStringLiteral("none");
    case ConnectivityKind::unknown: break;
  }
  // Reached for unknown, and for a value outside the enum, so a caller gets a printable name
  // either way.
  return QStringLiteral("unknown");
}

QString describe(const QList<ConnectivityKind>& report) {
  QStringList names;
  for (ConnectivityKind kind : report) names << valueName(kind);
  return QLatin1Char('[') + names.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// One counting link is enough: [vpn, wifi] gives true, [vpn] alone false. An empty report gives
// false, since any_of finds nothing.
bool isConnected(const QList<ConnectivityKind>& report) {
  return std::any_of(report.cbegin(), report.cend(), [](ConnectivityKind kind) {
    return kind == ConnectivityKind::wifi || kind == ConnectivityKind::ethernet || kind == ConnectivityKind::mobile ||
           kind == ConnectivityKind::unknown;
  });
}

}  // namespace app
