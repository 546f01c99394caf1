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
  // Bytes sent as they are (e.g. a recording) with their own content type; wins over `body`.
  std::optional<QByteArray> rawBody;
  QByteArray rawContentType;
  QMap<QByteArray, QByteArray> headers;
  // The whole request ends by this time (app clock); unset: the client's default.
  std::optional<std::chrono::milliseconds> timeout;
  // Fails the request when no byte moves either way for this long (app clock):
  // a service that goes silent ends in the caller's failure path.
  std::optional<std::chrono::milliseconds> idleTimeout;
  // Fails the request once the answer's body grows past this many bytes; unset: the client's default.
  std::optional<qint64> maxResponseBytes;
  // A JSON answer that may be large (a long recording's details) is decoded on
  // the shared pool, so the text-to-tree step does not hold the caller's thread.
  bool decodeOffThread = false;

  QUrl uri(const QString& baseUrl) const;
};

}  // namespace app
