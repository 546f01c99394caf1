/*
 * Works out which peer a URL's request connects to, writes the head sent there, and keeps idle
 * connections for reuse. The list from proxiesFor() goes into routeFor(), and the resulting Route
 * into requestHead(), because the request line's form and the proxy credentials depend on it.
 * Route::key() is text a ConnectionPool can file a connection under, so it has to tell apart
 * connections that lead to different peers.
 */
#include "protocols/http/HttpRoute.h"

#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QTcpSocket>

#include <algorithm>

namespace net {
namespace {

// A CR or LF inside a value would end its line early and let the rest pass as another header.
bool isFieldText(const QByteArray& text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

QByteArray hostHeader(const QUrl& url) {
  const bool tls = url.scheme() == QLatin1String("https");
  QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
  if (host.contains(':')) host = '[' + host + ']';
  if (url.port() >= 0 && url.port() != (tls ? 443 : 80)) host += ':' + QByteArray::number(url.port());
  return host;
}

}  // namespace

QString Route::key() const {
  QString key = (target.encrypted ? QStringLiteral("https://") : QStringLiteral("http://")) +
                QString::fromUtf8(target.host) + QLatin1Char(':') + QString::number(target.port);
  if (target.proxy && target.proxy->type() != QNetworkProxy::NoProxy) {
    const QNetworkProxy& proxy = *target.proxy;
    key += QStringLiteral(" via %1 %2:%3 %4")
               .arg(int(proxy.type()))
               .arg(proxy.hostName())
               .arg(proxy.port())
               .arg(proxy.user());
  }
  // Keeps plain requests with different credentials for one HTTP proxy on separate connections.
  return key + QLatin1Char(' ') + QString::fromLatin1(proxyAuthorization);
}

QList<QNetworkProxy> proxiesFor(const QUrl& url, QNetworkAccessManager* network) {
  const QNetworkProxyQuery query(url);
  // DefaultProxy here means no proxy was set on the manager; one that was set wins over its
  // factory.
  if (network && network->proxy().type() != QNetworkProxy::DefaultProxy) return {network->proxy()};
  if (network && network->proxyFactory()) return network->proxyFactory()->queryProxy(query);
  return QNetworkProxyFactory::proxyForQuery(query);
}

std::optional<Route> routeFor(const QUrl& url, const QList<QNetworkProxy>& proxies) {
  const bool tls = url.scheme() == QLatin1String("https");
  if (!url.isValid() || (!tls && url.scheme() != QLatin1String("http")) || url.host().isEmpty()) return std::nullopt;
  Route route;
  // NoProxy is set explicitly because an unset proxy would make the socket use the application's.
  route.target = {url.host().toUtf8(), quint16(url.port(tls ? 443 : 80)), tls, QNetworkProxy(QNetworkProxy::NoProxy)};
  for (const QNetworkProxy& proxy : proxies) {
    switch (proxy.type()) {
      // The first usable entry decides; later ones are not kept as fallbacks.
      case QNetworkProxy::NoProxy: return route;
      case QNetworkProxy::HttpProxy:
      case QNetworkProxy::HttpCachingProxy:
        // The proxy itself becomes the peer, so the key names it and requests for different http
        // hosts can share a connection.
        if (!tls) {
          route.target.host = proxy.hostName().toUtf8();
          route.target.port = proxy.port();
          route.absoluteForm = true;
          if (!proxy.user().isEmpty()) {
            route.proxyAuthorization = "Basic " + (proxy.user() + QLatin1Char(':') + proxy.password()).toUtf8().toBase64();
          }
          return route;
        }
        // A caching proxy cannot tunnel TLS, so for https the next entry is tried.
        if (proxy.type() == QNetworkProxy::HttpProxy) {
          route.target.proxy = proxy;
          return route;
        }
        break;
      case QNetworkProxy::Socks5Proxy: route.target.proxy = proxy; return route;
      default: break;
    }
  }
  // Reached with an empty list or no usable entry: connect directly.
  return route;
}

std::optional<QByteArray> requestHead(const QByteArray& method, const QUrl& url, const Route& route,
                                      QMap<QByteArray, QByteArray> headers, qint64 bodyLength) {
  QByteArray target = route.absoluteForm ? url.toEncoded(QUrl::RemoveUserInfo | QUrl::RemoveFragment)
                                         : url.path(QUrl::FullyEncoded).toUtf8();
  if (target.isEmpty()) target = "/";
  if (!route.absoluteForm && url.hasQuery()) target += '?' + url.query(QUrl::FullyEncoded).toUtf8();
  if (!isFieldText(method) || method.contains(' ') || !isFieldText(target)) return std::nullopt;

  QByteArray head = method + ' ' + target + " HTTP/1.1\r\nHost: " + hostHeader(url) + "\r\n";
  bool acceptEncoding = false;
  for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
    const QByteArray& name = it.key();
    if (name.compare("host", Qt::CaseInsensitive) == 0 || name.compare("content-length", Qt::CaseInsensitive) == 0 ||
        name.compare("transfer-encoding", Qt::CaseInsensitive) == 0) {
      continue;
    }
    // One bad header fails the whole head instead of being dropped silently.
    if (name.isEmpty() || !isFieldText(name) || name.contains(':') || !isFieldText(it.value())) return std::nullopt;
    acceptEncoding = acceptEncoding || name.compare("accept-encoding", Qt::CaseInsensitive) == 0;
    head += name + ": " + it.value() + "\r\n";
  }
  // A compressed answer would pass its cap only once inflated.
  if (!acceptEncoding) head += "Accept-Encoding: identity\r\n";
  if (!route.proxyAuthorization.isEmpty()) head += "Proxy-Authorization: " + route.proxyAuthorization + "\r\n";
  // An empty POST still states "Content-Length: 0", while a GET without a body states nothing.
  if (bodyLength > 0 || (method != "GET" && method != "HEAD")) {
    head += "Content-Length: " + QByteArray::number(bodyLength) + "\r\n";
  }
  return head + "\r\n";
}

QMap<QByteArray, QByteArray> joinedHeaders(const QList<QPair<QByteArray, QByteArray>>& headers) {
  QMap<QByteArray, QByteArray> joined;
  for (const auto& [name, value] : headers) {
    const QByteArray key = name.toLower();
    const auto at = joined.find(key);
    if (at == joined.end()) {
      joined.insert(key, value);
    } else {
      // Values join in the order received: "ETag: a" then "etag: b" gives "a, b" under "etag".
      at.value() += ", " + value;
    }
  }
  return joined;
}

bool mayFollowRedirect(const QUrl& from, const QUrl& to) {
  // A relative URL has no scheme and is turned down, so `to` must be resolved first.
  const bool web = to.scheme() == QLatin1String("http") || to.scheme() == QLatin1String("https");
  return web && !(from.scheme() == QLatin1String("https") && to.scheme() == QLatin1String("http"));
}

ConnectionPool::ConnectionPool(size_t perKey) : perKey_(perKey) {}

ConnectionPool::~ConnectionPool() = default;

std::unique_ptr<QTcpSocket> ConnectionPool::take(const QString& key) {
  auto found = kept_.find(key);
  if (found == kept_.end()) return nullptr;
  auto& idle = found->second;
  // Rejected sockets are destroyed as the loop goes on to the next older one.
  while (!idle.empty()) {
    std::unique_ptr<QTcpSocket> socket = std::move(idle.back());
    idle.pop_back();
    // A connection the server closed, or one with stray bytes on it, is dropped.
    if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesAvailable() == 0) return socket;
  }
  return nullptr;
}

void ConnectionPool::keep(const QString& key, std::unique_ptr<QTcpSocket> socket) {
  auto& idle = kept_[key];
  // New sockets go to the back, so the front is the oldest.
  if (idle.size() >= perKey_) idle.erase(idle.begin());
  idle.push_back(std::move(socket));
}

}  // namespace net
