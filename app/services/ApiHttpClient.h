#pragma once

#include "services/ApiRequest.h"
#include "services/ApiResponse.h"
#include "services/RequestFailure.h"

#include <QCoroTask>
#include <QNetworkAccessManager>

#include <chrono>
#include <functional>
#include <memory>

namespace app {

// The HTTP client under ApiClient (and under the few services that talk to
// other hosts). Every HTTP status is an answer; only a request that gets no
// usable answer fails, with a RequestFailure. Qt reports 4xx/5xx as reply
// errors: those are turned back into answers here.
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
  static constexpr std::chrono::minutes kDefaultTimeout{5};
  // An error answer's body is read this far; a longer one keeps its status and no body.
  static constexpr qint64 kMaxErrorBodyBytes = 64 * 1024;
  // What Qt holds of an answer before it is read here, where the cap counts.
  static constexpr qint64 kReadBufferBytes = 1024 * 1024;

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

 private:
  QString baseUrl_;
  QMap<QByteArray, QByteArray> defaultHeaders_;
  Interceptor interceptor_;
  // Deleted on a later event-loop turn, with its replies: a request's last
  // step can run inside one of its reply's signals (abort() emits finished()
  // at once), and a client owned by that request would otherwise delete the
  // reply under the signal.
  struct LaterDelete {
    void operator()(QNetworkAccessManager* manager) const { manager->deleteLater(); }
  };
  std::unique_ptr<QNetworkAccessManager, LaterDelete> network_{new QNetworkAccessManager};
};

}  // namespace app
