#include "services/ApiHttpClient.h"

#include "protocols/http/HttpExchange.h"
#include "protocols/http/HttpRoute.h"
#include "utils/Clock.h"
#include "utils/OffThread.h"

#include <QBuffer>
#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>

#include <algorithm>
#include <coroutine>
#include <limits>
#include <memory>

namespace app {
namespace {

using net::HttpExchange;

// The exchange's own timers stay out of the way: ours run on the app clock.
constexpr std::chrono::milliseconds kNoExchangeTimer{std::numeric_limits<int>::max()};

QByteArray encodeBody(const QJsonValue& body) {
  if (body.isObject()) return QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
  if (body.isArray()) return QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
  return body.toVariant().toString().toUtf8();
}

std::chrono::milliseconds defaultTimeout = ApiHttpClient::kDefaultTimeout;
// Exchanges running now, of every client. Counted by exchange, not by frame:
// a client cut off with its requests never resumes their frames.
int requestsOutNow = 0;

bool isJson(const QByteArray& contentType) {
  const QByteArray type = contentType.split(';').first().trimmed().toLower();
  return type == "application/json" || type.endsWith("+json");
}

struct Decoded {
  QJsonValue value;
  QString error;  // empty when the text decoded
};

// Thread-safe: large answers are decoded on the pool.
Decoded decodeJson(const QByteArray& text) {
  QJsonParseError parseError;
  // Wrapped so that a bare value ("true", "3") decodes like a map or list.
  const QJsonDocument doc = QJsonDocument::fromJson("[" + text + "]", &parseError);
  if (parseError.error != QJsonParseError::NoError || doc.array().size() != 1) {
    return {QJsonValue(), parseError.errorString()};
  }
  return {doc.array().first(), QString()};
}

bool isRedirect(int status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

QByteArray headerValue(const HttpExchange::Result& result, const char* name) {
  for (const auto& [key, value] : result.headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
  return a.scheme() == b.scheme() && a.host() == b.host() && a.port() == b.port();
}

}  // namespace

void ApiHttpClient::setDefaultTimeout(std::chrono::milliseconds timeout) { defaultTimeout = timeout; }

int ApiHttpClient::requestsOut() { return requestsOutNow; }

ApiHttpClient::ApiHttpClient(QString baseUrl, QMap<QByteArray, QByteArray> defaultHeaders, Interceptor interceptor)
    : baseUrl_(std::move(baseUrl)),
      defaultHeaders_(std::move(defaultHeaders)),
      interceptor_(std::move(interceptor)),
      connections_(std::make_unique<net::ConnectionPool>()) {}

ApiHttpClient::~ApiHttpClient() {
  requestsOutNow -= int(running_.size());
  for (HttpExchange* exchange : running_) {
    exchange->disconnect();  // drops the awaiter's connection too
    exchange->stop();
    exchange->deleteLater();
  }
}

void ApiHttpClient::raise(const RequestFailure& failure) {
  if (interceptor_.onError) interceptor_.onError(failure);
  throw failure;
}

QCoro::Task<ApiResponse> ApiHttpClient::fetch(ApiRequest request) {
  for (auto it = defaultHeaders_.cbegin(); it != defaultHeaders_.cend(); ++it) {
    if (!request.headers.contains(it.key())) request.headers.insert(it.key(), it.value());
  }
  if (interceptor_.onRequest) interceptor_.onRequest(request);

  const QUrl uri = request.uri(baseUrl_);
  QMap<QByteArray, QByteArray> headers = request.headers;
  if (request.rawBody) headers.insert("Content-Type", request.rawContentType);
  QByteArray method = request.method;
  QByteArray body = request.rawBody ? *request.rawBody : request.body ? encodeBody(*request.body) : QByteArray();
  const qint64 cap = request.maxResponseBytes.value_or(kDefaultMaxResponseBytes);

  // The timers outlive a client cut off with its requests (their frames are
  // never resumed): they reach the exchange only while it is there.
  QPointer<HttpExchange> current;
  bool timedOut = false;
  auto expire = [&current, &timedOut] {
    timedOut = true;
    if (current) current->stop();
  };
  ClockTimer deadline = Clock::current().singleShot(request.timeout.value_or(defaultTimeout), expire);
  // No byte either way for the idle time: one timer per quiet spell, which
  // checks on firing whether bytes moved meanwhile.
  QDateTime lastMoved = Clock::current().now();
  ClockTimer idle;
  std::function<void(std::chrono::milliseconds)> idleCheck = [&](std::chrono::milliseconds delay) {
    idle = Clock::current().singleShot(delay, [&] {
      const auto quiet = std::chrono::milliseconds(std::max<qint64>(0, lastMoved.msecsTo(Clock::current().now())));
      if (quiet < *request.idleTimeout) return idleCheck(*request.idleTimeout - quiet);
      expire();
    });
  };
  if (request.idleTimeout) idleCheck(*request.idleTimeout);

  QUrl url = uri;
  HttpExchange::Result result;
  for (int redirects = 0;; ++redirects) {
    const std::optional<net::Route> route = net::routeFor(url, net::proxiesFor(url, network_.get()));
    if (!route) {
      raise(RequestFailure(RequestFailure::Kind::connectionError, method, uri,
                           QStringLiteral("Not an http(s) URL: ") + url.toString(QUrl::RemoveUserInfo)));
    }
    const std::optional<QByteArray> head = net::requestHead(method, url, *route, headers, body.size());
    if (!head) raise(RequestFailure(RequestFailure::Kind::unknown, method, uri, QStringLiteral("Header with a line break")));
    const QString key = route->key();
    for (int attempt = 1;; ++attempt) {
      std::unique_ptr<QTcpSocket> socket = connections_->take(key);
      const bool reused = socket != nullptr;
      QBuffer device;
      device.setData(body);
      device.open(QIODevice::ReadOnly);
      auto* exchange = new HttpExchange(route->target, std::move(socket), method, *head, &device, {}, kNoExchangeTimer,
                                        kNoExchangeTimer);
      running_.insert(exchange);
      ++requestsOutNow;
      current = exchange;
      // An error text is read this far; a longer one is refused at its size, its status kept.
      exchange->streamBody({[exchange, cap] {
                              if (exchange->result().statusCode >= 400) {
                                exchange->setMaxBody(std::min(cap, kMaxErrorBodyBytes));
                              }
                            },
                            nullptr, cap, [&lastMoved] { lastMoved = Clock::current().now(); }});
      exchange->start();
      if (!exchange->isFinished()) {
        // The signal's resume is queued: it may come after the client that
        // cut this exchange off is gone, and then nothing of it is touched.
        const std::weak_ptr<void> alive = alive_;
        auto finishedSignal = qCoro(exchange, &HttpExchange::finished);
        co_await finishedSignal;
        if (alive.expired()) {
          std::suspend_always never;
          co_await never;
        }
      }
      result = exchange->result();
      current = nullptr;
      if (running_.erase(exchange) > 0) --requestsOutNow;
      if (result.reusable) connections_->keep(key, exchange->takeSocket());
      exchange->deleteLater();
      // A kept connection the server closed meanwhile fails before any answer:
      // the request goes once more on a new one.
      if (!result.answered && reused && attempt == 1 && !result.answerStarted && !timedOut) continue;
      break;
    }
    if (timedOut || !result.answered || !isRedirect(result.statusCode)) break;
    const QByteArray location = headerValue(result, "location");
    if (location.isEmpty()) break;
    const QUrl next = url.resolved(QUrl::fromEncoded(location));
    if (redirects == kMaxRedirects || !net::mayFollowRedirect(url, next)) {
      raise(RequestFailure(RequestFailure::Kind::unknown, method, uri,
                           QStringLiteral("Redirect refused: ") + next.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery)));
    }
    // Only 307 and 308 keep the method and its body.
    if (result.statusCode != 307 && result.statusCode != 308 && method != "HEAD") {
      method = "GET";
      body.clear();
      headers.remove("Content-Type");
    }
    // The credentials are for the host they were meant for.
    if (!sameOrigin(url, next)) headers.remove("Authorization");
    url = next;
  }

  if (timedOut) raise(RequestFailure(RequestFailure::Kind::receiveTimeout, method, uri, QStringLiteral("The request timed out")));
  const bool errorBodyCut = result.tooLarge && result.statusCode >= 400;
  if (result.tooLarge && !errorBodyCut) {
    raise(RequestFailure(RequestFailure::Kind::unknown, method, uri,
                         QStringLiteral("The answer is larger than %1 bytes").arg(cap)));
  }
  if (!result.answered && !errorBodyCut) {
    const auto kind = result.refused ? RequestFailure::Kind::badResponse : RequestFailure::Kind::connectionError;
    raise(RequestFailure(kind, method, uri, result.error));
  }

  ApiResponse response;
  response.statusCode = result.statusCode;
  response.headers = net::joinedHeaders(result.headers);
  if (errorBodyCut) {
    // Too long for an error text: the status is the answer.
    response.data = QJsonValue();
  } else if (!result.body.isEmpty()) {
    if (isJson(response.headers.value("content-type"))) {
      std::optional<Decoded> decoded;
      if (request.decodeOffThread) {
        // The timers have nothing left to end: the whole answer is here.
        deadline.cancel();
        idle.cancel();
        const std::weak_ptr<void> alive = alive_;
        auto decoding = offThread([text = std::move(result.body)] { return decodeJson(text); });
        decoded = co_await decoding;
        // Cut off with the client meanwhile: never resumed, like its exchanges.
        if (alive.expired()) {
          std::suspend_always never;
          co_await never;
        }
      } else {
        decoded = decodeJson(result.body);
      }
      if (!decoded->error.isEmpty()) {
        // The broken body stays out of the failure: it may hold a token.
        raise(RequestFailure(RequestFailure::Kind::unknown, method, uri,
                             QStringLiteral("Malformed JSON body: ") + decoded->error, response));
      }
      response.data = std::move(decoded->value);
    } else {
      response.data = QString::fromUtf8(result.body);
    }
  }
  if (interceptor_.onResponse) interceptor_.onResponse(request, response);
  co_return response;
}

}  // namespace app
