#pragma once

#include "protocols/http/HttpExchange.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QNetworkProxy>
#include <QPair>
#include <QString>
#include <QUrl>

#include <map>
#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;
class QTcpSocket;

namespace net {

// Where a request goes: the host itself, or the proxy Qt's own stack would
// use for the URL (an HTTP proxy takes a plain request in absolute form and
// tunnels TLS; SOCKS carries either).
struct Route {
  HttpExchange::Target target;
  bool absoluteForm = false;
  QByteArray proxyAuthorization;
  // Connections of one key may carry each other's requests.
  QString key() const;
};

// The proxies Qt's stack would try for `url`: those of `network` when given,
// else the application's.
QList<QNetworkProxy> proxiesFor(const QUrl& url, QNetworkAccessManager* network = nullptr);
// For an http(s) URL with a host; nullopt for any other.
std::optional<Route> routeFor(const QUrl& url, const QList<QNetworkProxy>& proxies);

// A request's head: the request line, Host, `headers` and the framing of a
// body of `bodyLength` bytes (Host, Content-Length and Transfer-Encoding in
// `headers` are ours to set and left out; "Accept-Encoding: identity" unless
// given). nullopt when a header would break the head's lines.
std::optional<QByteArray> requestHead(const QByteArray& method, const QUrl& url, const Route& route,
                                      QMap<QByteArray, QByteArray> headers, qint64 bodyLength);

// Whether a redirect from `from` may be followed to `to`: to http or https
// only, never from https down to http.
bool mayFollowRedirect(const QUrl& from, const QUrl& to);

// The answer's headers by lower-case name, a repeated one joined by ", " as
// Qt's stack gives them.
QMap<QByteArray, QByteArray> joinedHeaders(const QList<QPair<QByteArray, QByteArray>>& headers);

// Idle connections kept open for the next request of the same route key.
// One thread.
class ConnectionPool {
 public:
  explicit ConnectionPool(size_t perKey = 8);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  // The newest kept connection still open and quiet, or null.
  std::unique_ptr<QTcpSocket> take(const QString& key);
  // Past `perKey` connections of a key, the oldest is closed.
  void keep(const QString& key, std::unique_ptr<QTcpSocket> socket);

 private:
  size_t perKey_;
  std::map<QString, std::vector<std::unique_ptr<QTcpSocket>>> kept_;  // newest last
};

}  // namespace net
