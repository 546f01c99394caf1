#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QMap>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

#include <chrono>
#include <optional>

namespace app {

// One request of the HTTP client, as the request hook sees it.
struct ApiRequest {
  QByteArray method = "GET";
  QString path;  // appended to the client's base URL; a full http(s) URL stays as it is
  QUrlQuery queryParameters;
  std::optional<QJsonValue> body;  // a map or list, sent as JSON
  QMap<QByteArray, QByteArray> headers;
  // The client sets no time-out of its own; a caller that needs one sets it here.
  std::optional<std::chrono::milliseconds> timeout;

  QUrl uri(const QString& baseUrl) const;
};

}  // namespace app
