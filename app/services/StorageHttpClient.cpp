/*
 * Sends HTTP requests to storage by two routes. send() writes the request head itself and runs it
 * as an HttpExchange over a kept or new connection; sendForm() posts a multipart form through Qt's
 * network manager and leaves the waiting to finish(). Both end in an Answer that must pass
 * throwOnStatus, and both report trouble as a RequestFailure whose URL has lost its query. The
 * connection pool is shared by the send() calls: a socket is taken before an attempt and handed
 * back after a reusable answer.
 */
#include "services/StorageHttpClient.h"

#include "services/HttpExchange.h"
#include "protocols/http/HttpRoute.h"

#include <QCoroNetworkReply>
#include <QCoroSignal>
#include <QHttpMultiPart>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QTcpSocket>

#include <algorithm>
#include <memory>

namespace app {
namespace {

// A reply may still be emitting its finished signal when the waiting coroutine resumes, so it is
// deleted from the event loop and not on the spot.
struct LaterDeleter {
  void operator()(QObject* object) const { object->deleteLater(); }
};

// Splits a joined header value at the commas between its items (not inside quotes).
QList<QByteArray> splitJoined(const QByteArray& value) {
  QList<QByteArray> items;
  QByteArray current;
  bool quoted = false;
  // The value a, "b,c", d gives three items: a, "b,c" with its quotes, and d. An empty value gives
  // one empty item.
  for (const char c : value) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) {
      items.append(current.trimmed());
      current.clear();
      continue;
    }
    current.append(c);
  }
  items.append(current.trimmed());
  return items;
}

// Such a character in a name or value could end the header line early and change the request; a
// NUL counts as well.
bool hasLineBreak(const QByteArray& text) {
  return text.contains('\r') || text.contains('\n') || text.contains('\0');
}

}  // namespace

StorageHttpClient::StorageHttpClient(std::chrono::milliseconds idleTimeout, std::chrono::milliseconds shortestDeadline)
    : idleTimeout_(idleTimeout), shortestDeadline_(shortestDeadline), kept_(std::make_unique<net::ConnectionPool>()) {}

StorageHttpClient::~StorageHttpClient() = default;

QList<QByteArray> StorageHttpClient::Answer::headerValues(const QByteArray& name) const {
  QList<QByteArray> values;
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) values.append(splitJoined(value));
  }
  return values;
}

// Names are lowered so that lookups need one spelling. A body that is a JSON object becomes that
// object, any other non-empty body, a JSON list included, becomes text, and an empty one leaves
// the data unset.
ApiResponse StorageHttpClient::Answer::toApiResponse() const {
  ApiResponse response;
  response.statusCode = statusCode;
  for (const auto& [key, value] : headers) response.headers.insert(key.toLower(), value);
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
  if (error.error == QJsonParseError::NoError && doc.isObject()) {
    response.data = doc.object();
  } else if (!body.isEmpty()) {
    response.data = QString::fromUtf8(body);
  }
  return response;
}

QNetworkRequest StorageHttpClient::makeRequest(const QUrl& url, const QMap<QByteArray, QByteArray>& headers) const {
  QNetworkRequest request(url);
  // Qt would otherwise follow redirects itself; this way a 3xx status comes back and throwOnStatus
  // judges it by failFrom.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  // Limits the time without any bytes moving, not the length of the whole transfer.
  request.setTransferTimeout(int(idleTimeout_.count()));
  for (auto it = headers.cbegin(); it != headers.cend(); ++it) request.setRawHeader(it.key(), it.value());
  return request;
}

// A status of `failFrom` or more, or below 200, fails with the answer.
// `shown` is the URL without its query: a presigned URL's query is its
// signature and stays out of the failure.
void StorageHttpClient::throwOnStatus(const Answer& answer, const QByteArray& verb, const QUrl& shown, int failFrom) {
  // With failFrom 300, 204 passes while 302 and 404 throw; with 400, 302 passes too.
  if (answer.statusCode >= 200 && answer.statusCode < failFrom) return;
  throw RequestFailure(RequestFailure::Kind::badResponse, verb, shown, QStringLiteral("HTTP %1").arg(answer.statusCode),
                       answer.toApiResponse());
}

QCoro::Task<StorageHttpClient::Answer> StorageHttpClient::send(QByteArray verb, QUrl url,
                                                               QMap<QByteArray, QByteArray> headers, QIODevice* body,
                                                               Progress onProgress, int failFrom) {
  const QUrl shown = url.adjusted(QUrl::RemoveQuery);
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
    throw RequestFailure(RequestFailure::Kind::connectionError, verb, shown, QStringLiteral("Unsupported URL scheme"));
  }
  HttpExchange::Target target;
  target.encrypted = scheme == QLatin1String("https");
  target.host = url.host().toUtf8();
  target.port = quint16(url.port(target.encrypted ? 443 : 80));
  if (target.host.isEmpty()) {
    throw RequestFailure(RequestFailure::Kind::connectionError, verb, shown, QStringLiteral("URL without host"));
  }
  const QString key = scheme + QStringLiteral("://") + QString::fromUtf8(target.host) + QLatin1Char(':') +
                      QString::number(target.port);

  // Keeps the URL's percent-encoding and its query, since a signature in the query has to arrive
  // as it was made.
  QByteArray path = url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveFragment);
  if (path.isEmpty()) path = "/";
  QByteArray host = url.host(QUrl::FullyEncoded).toUtf8();
  // QUrl gives an IPv6 host without brackets, but the Host header needs them: ::1 with port 9000
  // becomes [::1]:9000.
  if (host.contains(':')) host = '[' + host + ']';
  if (url.port() != -1) host += ':' + QByteArray::number(url.port());
  QByteArray head = verb + ' ' + path + " HTTP/1.1\r\nHost: " + host + "\r\n";
  for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
    // The framing is ours: it follows the body actually sent.
    if (it.key().compare("content-length", Qt::CaseInsensitive) == 0 ||
        it.key().compare("host", Qt::CaseInsensitive) == 0) {
      continue;
    }
    if (hasLineBreak(it.key()) || it.key().contains(':') || hasLineBreak(it.value())) {
      throw RequestFailure(RequestFailure::Kind::unknown, verb, shown, QStringLiteral("Header with a line break"));
    }
    head += it.key() + ": " + it.value() + "\r\n";
  }
  // The body is sent from its current position: at 100 of 1000 bytes the length is 900. The start
  // is kept so that a second attempt can return to it.
  const qint64 from = body ? body->pos() : 0;
  const qint64 length = body ? std::max<qint64>(0, body->size() - from) : 0;
  // A PUT or POST without a body still states a length of 0, so the server does not have to guess
  // whether one follows.
  if (body || verb == "PUT" || verb == "POST") head += "Content-Length: " + QByteArray::number(length) + "\r\n";
  head += "\r\n";
  // Grows with the body but never falls below the shortest deadline. The division comes first and
  // drops fractions: a body of 2.5 times the floor rate counts as 2000 ms.
  const std::chrono::milliseconds deadline =
      std::max(shortestDeadline_, std::chrono::milliseconds(length / kFloorBytesPerSecond * 1000));

  // Runs at most twice, because going round again requires the first attempt. Head and progress
  // callback are passed without being moved, as the second round needs them too.
  for (int attempt = 1;; ++attempt) {
    std::unique_ptr<QTcpSocket> socket = kept_->take(key);
    const bool reused = socket != nullptr;
    auto exchange = std::make_unique<HttpExchange>(target, std::move(socket), verb, head, body, onProgress, idleTimeout_,
                                                   deadline);
    exchange->start();
    // An exchange can already be finished when start() returns; waiting for its signal then would
    // never end.
    if (!exchange->isFinished()) {
      auto finishedSignal = qCoro(exchange.get(), &HttpExchange::finished);
      co_await finishedSignal;
    }
    // Refers into the exchange, which therefore has to live until the answer has been copied out.
    const HttpExchange::Result& result = exchange->result();
    peakAnswerBytes_ = std::max(peakAnswerBytes_, result.peakHeld);
    // Timeouts and answers that had begun are not repeated, nor is a body that cannot be wound
    // back, since the second request would then lack part of it.
    if (!result.answered) {
      // A kept connection the server closed meanwhile fails before any answer:
      // the request goes once more on a new one.
      if (reused && attempt == 1 && !result.answerStarted && !result.timedOut && (!body || body->seek(from))) continue;
      // A timeout takes precedence when both flags are set.
      const auto kind = result.timedOut  ? RequestFailure::Kind::receiveTimeout
                        : result.refused ? RequestFailure::Kind::badResponse
                                         : RequestFailure::Kind::connectionError;
      throw RequestFailure(kind, verb, shown, result.error);
    }
    // The server cannot have stored what it did not read: a success before the
    // whole body went is no success, and the caller sends again.
    if (result.statusCode >= 200 && result.statusCode < 300 && !result.wholeBodySent) {
      throw RequestFailure(RequestFailure::Kind::badResponse, verb, shown,
                           QStringLiteral("HTTP %1 answered before the body was sent").arg(result.statusCode));
    }
    Answer answer;
    answer.statusCode = result.statusCode;
    answer.statusMessage = QString::fromUtf8(result.reason);
    answer.headers = result.headers;
    answer.body = result.body;
    // Handed back before the status check, so that a 404 whose connection is reusable does not
    // cost a new connection next time.
    if (result.reusable) kept_->keep(key, exchange->takeSocket());
    throwOnStatus(answer, verb, shown, failFrom);
    co_return answer;
  }
}

// Qt does not take ownership of the form, so the caller must keep it alive until this task has
// ended.
QCoro::Task<StorageHttpClient::Answer> StorageHttpClient::sendForm(QUrl url, QMap<QByteArray, QByteArray> headers,
                                                                   QHttpMultiPart* form, Progress onProgress,
                                                                   int failFrom) {
  QNetworkReply* reply = network_.post(makeRequest(url, headers), form);
  auto answer = finish(reply, "POST", url, std::move(onProgress), failFrom);
  co_return co_await answer;
}

QCoro::Task<StorageHttpClient::Answer> StorageHttpClient::finish(QNetworkReply* raw, QByteArray verb, QUrl url,
                                                                 Progress onProgress, int failFrom) {
  std::unique_ptr<QNetworkReply, LaterDeleter> reply(raw);
  if (onProgress) {
    // Qt reports a total of -1 when the size is unknown and can end with 0 of 0; skipping those
    // spares the callback a division by zero. The reply is also the context object, so the
    // connection ends with it.
    QObject::connect(raw, &QNetworkReply::uploadProgress, raw, [onProgress](qint64 sent, qint64 total) {
      if (total > 0) onProgress(sent, total);
    });
  }
  if (!reply->isFinished()) {
    auto getCall = reply.get();
    co_await getCall;
  }

  // Tells an HTTP answer from a transport failure. The reply's error() cannot do that, as Qt sets
  // it for 4xx and 5xx answers too.
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) {
    // An expired transfer timeout aborts the reply, which Qt reports as a cancelled operation.
    const bool timedOut = reply->error() == QNetworkReply::OperationCanceledError ||
                          reply->error() == QNetworkReply::TimeoutError;
    throw RequestFailure(timedOut ? RequestFailure::Kind::receiveTimeout : RequestFailure::Kind::connectionError, verb,
                         url.adjusted(QUrl::RemoveQuery), reply->errorString());
  }
  Answer answer;
  answer.statusCode = status.toInt();
  answer.statusMessage = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
  answer.headers = reply->rawHeaderPairs();
  // Read before the status check, so that a failure carries the server's explanation.
  answer.body = reply->readAll();
  throwOnStatus(answer, verb, url.adjusted(QUrl::RemoveQuery), failFrom);
  co_return answer;
}

}  // namespace app
