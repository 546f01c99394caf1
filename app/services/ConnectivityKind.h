#pragma once

#include <QList>
#include <QString>

namespace app {

// One kind of link in the system's connectivity report. unknown: the system
// cannot tell (no backend, or it does not know the medium).
enum class ConnectivityKind { wifi, ethernet, mobile, vpn, bluetooth, other, none, unknown };

QString valueName(ConnectivityKind kind);
// "[wifi, vpn]", for log lines.
QString describe(const QList<ConnectivityKind>& report);
// Wi-Fi, Ethernet or mobile data; unknown too, so that a system that cannot
// tell never locks the app out. VPN, Bluetooth, other or none alone do not count.
bool isConnected(const QList<ConnectivityKind>& report);

}  // namespace app
