#pragma once

#include <QString>

namespace app {

// Whether the service can be reached: online; offline (no usable network);
// serverDown (the network works, the service does not answer properly);
// checking (before the first check has ended).
enum class NetworkStatus { online, offline, serverDown, checking };

QString valueName(NetworkStatus status);

}  // namespace app
