#pragma once

#include "services/ApiRequest.h"
#include "services/ApiResponse.h"
#include "services/RequestFailure.h"

#include <QCoroTask>
#include <QNetworkAccessManager>

#include <chrono>
#include <functional>
#include <memory>
#include <set>

namespace net {
class ConnectionPool;
class HttpExchange;
}  // namespace net

namespace app {

// The HTTP client under ApiClient (and under the few services that talk to
// other hosts). Every HTTP status is an answer; only a request that gets no
// usable answer fails, with a RequestFailure.
// It speaks HTTP/1.1 itself (net::HttpExchange) on connections kept open per
// route, TLS for https and through the proxy Qt's stack would use: the
// answer's bytes are counted where they arrive, so a server can make it hold
// no more than its cap and one socket buffer. Redirects are followed as Qt
// does by default (never from https to http), at most kMaxRedirects.
// UI thread.
class ApiHttpClient {
 public:
  // The hooks run synchronously on the UI thread, so each handles one
  // request at a time, in the order the requests reach it.
  struct Interceptor {
    std::function<void(ApiRequest&)> onRequest;
    std::function<void(const ApiRequest&, const ApiResponse&)> onResponse;
    std::function<void(const RequestFailure&)> onError;
  };

  // What a request gets when it sets no limit of its own: every answer has a
  // cap and every exchange a whole deadline, however its bytes trickle.
  static constexpr qint64 kDefaultMaxResponseBytes = 32 * 1024 * 1024;
  // On the app clock, like every deadline of a request.
  static constexpr std::chrono::minutes kDefaultTimeout{5};
  // An error answer's body is read this far; a longer one keeps its status and no body.
  static constexpr qint64 kMaxErrorBodyBytes = 64 * 1024;
  static constexpr int kMaxRedirects = 10;

  explicit ApiHttpClient(QString baseUrl, QMap<QByteArray, QByteArray> defaultHeaders = {},
                         Interceptor interceptor = {});
  // Requests still out are cut off: their awaiting coroutines are never
  // resumed, since they would resume into this client and its owners.
  ~ApiHttpClient();
  ApiHttpClient(const ApiHttpClient&) = delete;
  ApiHttpClient& operator=(const ApiHttpClient&) = delete;

  // The whole deadline of a request that sets none, for every client (kDefaultTimeout unless set).
  static void setDefaultTimeout(std::chrono::milliseconds timeout);

  const QString& baseUrl() const { return baseUrl_; }
  QNetworkAccessManager& network() { return *network_; }

  // The answer for every status; a RequestFailure (after the error hook) when there is none.
  QCoro::Task<ApiResponse> fetch(ApiRequest request);

  // Requests out now, of every client: a test that steps virtual time to the
  // next due timer waits while one is out (its deadline is due too).
  static int requestsOut();

 private:
  [[noreturn]] void raise(const RequestFailure& failure);


  QString baseUrl_;
  QMap<QByteArray, QByteArray> defaultHeaders_;
  Interceptor interceptor_;
  // Deleted on a later event-loop turn: a request that owns this client may
  // end inside a signal of a reply sent through it by others.
  struct LaterDelete {
    void operator()(QNetworkAccessManager* manager) const { manager->deleteLater(); }
  };
  // Not for our requests: its proxy settings choose their route, and a few
  // callers send through it themselves.
  std::unique_ptr<QNetworkAccessManager, LaterDelete> network_{new QNetworkAccessManager};
  std::unique_ptr<net::ConnectionPool> connections_;
  std::set<net::HttpExchange*> running_;
  // A request whose answer is being decoded on the pool checks it on return.
  std::shared_ptr<void> alive_ = std::make_shared<int>(0);
};

}  // namespace app
