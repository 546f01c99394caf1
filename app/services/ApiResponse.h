#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QMap>

namespace app {

// An answer of the service, whatever its status.
struct ApiResponse {
  int statusCode = 0;
  // The decoded JSON body; the text of a body that is not JSON; null when empty.
  QJsonValue data;
  QMap<QByteArray, QByteArray> headers;  // names in lower case
};

}  // namespace app
