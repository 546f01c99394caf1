#include "services/ApiHttpClient.h"

#include "utils/Clock.h"

#include <QCoroNetworkReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace app {
namespace {

struct LaterDeleter {
  void operator()(QObject* object) const { object->deleteLater(); }
};

QByteArray encodeBody(const QJsonValue& body) {
  if (body.isObject()) return QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
  if (body.isArray()) return QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
  return body.toVariant().toString().toUtf8();
}

RequestFailure::Kind kindOf(QNetworkReply::NetworkError error, bool timedOut) {
  if (timedOut) return RequestFailure::Kind::receiveTimeout;
  switch (error) {
    case QNetworkReply::TimeoutError: return RequestFailure::Kind::connectionTimeout;
    case QNetworkReply::OperationCanceledError: return RequestFailure::Kind::cancelled;
    case QNetworkReply::SslHandshakeFailedError: return RequestFailure::Kind::badCertificate;
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError: return RequestFailure::Kind::connectionError;
    default: return RequestFailure::Kind::unknown;
  }
}

// Qt reports an answer of 4xx/5xx as a reply error too; those are answers.
// Connection, proxy and framing errors (a body cut short among them) are not.
bool isTransportError(QNetworkReply::NetworkError error) {
  if (error == QNetworkReply::NoError) return false;
  return int(error) < int(QNetworkReply::ContentAccessDenied) || error == QNetworkReply::ProtocolUnknownError ||
         error == QNetworkReply::ProtocolFailure;
}

std::chrono::milliseconds defaultTimeout = ApiHttpClient::kDefaultTimeout;

bool isJson(const QByteArray& contentType) {
  const QByteArray type = contentType.split(';').first().trimmed().toLower();
  return type == "application/json" || type.endsWith("+json");
}

}  // namespace

void ApiHttpClient::setDefaultTimeout(std::chrono::milliseconds timeout) { defaultTimeout = timeout; }

ApiHttpClient::ApiHttpClient(QString baseUrl, QMap<QByteArray, QByteArray> defaultHeaders, Interceptor interceptor)
    : baseUrl_(std::move(baseUrl)), defaultHeaders_(std::move(defaultHeaders)), interceptor_(std::move(interceptor)) {}

ApiHttpClient::~ApiHttpClient() {
  for (QNetworkReply* reply : network_->findChildren<QNetworkReply*>()) {
    reply->disconnect();  // drops the awaiter's connection too
    reply->abort();
  }
}

QCoro::Task<ApiResponse> ApiHttpClient::fetch(ApiRequest request) {
  for (auto it = defaultHeaders_.cbegin(); it != defaultHeaders_.cend(); ++it) {
    if (!request.headers.contains(it.key())) request.headers.insert(it.key(), it.value());
  }
  if (interceptor_.onRequest) interceptor_.onRequest(request);

  const QUrl uri = request.uri(baseUrl_);
  QNetworkRequest networkRequest(uri);
  for (auto it = request.headers.cbegin(); it != request.headers.cend(); ++it) {
    networkRequest.setRawHeader(it.key(), it.value());
  }
  if (request.rawBody) networkRequest.setRawHeader("Content-Type", request.rawContentType);
  const QByteArray body = request.rawBody ? *request.rawBody : request.body ? encodeBody(*request.body) : QByteArray();
  std::unique_ptr<QNetworkReply, LaterDeleter> reply(network_->sendCustomRequest(networkRequest, request.method, body));

  const qint64 cap = request.maxResponseBytes.value_or(kDefaultMaxResponseBytes);
  bool timedOut = false;
  // Guarded: a reply cut off with its client is deleted while its timers may still run.
  QPointer<QNetworkReply> guarded(reply.get());
  ClockTimer timeout;
  QTimer defaultDeadline;
  if (request.timeout) {
    timeout = Clock::current().singleShot(*request.timeout, [guarded, &timedOut] {
      if (!guarded) return;
      timedOut = true;
      guarded->abort();
    });
  } else {
    // The default runs on the system's time, not the app clock: a test's
    // virtual clock jumps over the waits between requests, and a request
    // out meanwhile has not taken that long.
    defaultDeadline.setSingleShot(true);
    QObject::connect(&defaultDeadline, &QTimer::timeout, reply.get(), [guarded, &timedOut] {
      if (!guarded) return;
      timedOut = true;
      guarded->abort();
    });
    defaultDeadline.start(defaultTimeout);
  }
  ClockTimer idle;
  if (request.idleTimeout) {
    const std::chrono::milliseconds limit = *request.idleTimeout;
    auto arm = [guarded, limit, &idle, &timedOut] {
      idle = Clock::current().singleShot(limit, [guarded, &timedOut] {
        if (!guarded) return;
        timedOut = true;
        guarded->abort();
      });
    };
    arm();
    QObject::connect(reply.get(), &QNetworkReply::uploadProgress, reply.get(), arm);
    QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(), arm);
  }
  // The body is taken as it arrives and counted here: Qt holds at most its read buffer.
  reply->setReadBufferSize(kReadBufferBytes);
  QByteArray bytes;
  bool tooLarge = false;
  bool errorBodyCut = false;
  auto take = [guarded, cap, &bytes, &tooLarge, &errorBodyCut] {
    if (!guarded || tooLarge || errorBodyCut) return;
    const int code = guarded->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool errorAnswer = code >= 400;
    const qint64 limit = errorAnswer ? std::min(cap, kMaxErrorBodyBytes) : cap;
    if (bytes.size() + guarded->bytesAvailable() > limit) {
      (errorAnswer ? errorBodyCut : tooLarge) = true;
      bytes.clear();
      guarded->abort();
      return;
    }
    bytes += guarded->readAll();
  };
  QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), take);
  // Qt's own count, from where the bytes arrive: a chunked answer can run ahead of readyRead.
  QObject::connect(reply.get(), &QNetworkReply::downloadProgress, reply.get(),
                   [guarded, cap, &bytes, &tooLarge, &errorBodyCut](qint64 received, qint64) {
                     if (!guarded || tooLarge || errorBodyCut) return;
                     const bool errorAnswer = guarded->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() >= 400;
                     if (received <= (errorAnswer ? std::min(cap, kMaxErrorBodyBytes) : cap)) return;
                     (errorAnswer ? errorBodyCut : tooLarge) = true;
                     bytes.clear();
                     guarded->abort();
                   });
  QVariant status;
  QObject::connect(reply.get(), &QNetworkReply::metaDataChanged, reply.get(),
                   [guarded, &status] { if (guarded) status = guarded->attribute(QNetworkRequest::HttpStatusCodeAttribute); });
  if (!reply->isFinished()) co_await reply.get();
  timeout.cancel();
  defaultDeadline.stop();
  idle.cancel();
  if (!tooLarge && !errorBodyCut && !timedOut) take();
  reply->disconnect(reply.get());
  if (tooLarge) {
    RequestFailure failure(RequestFailure::Kind::unknown, request.method, uri,
                           QStringLiteral("The answer is larger than %1 bytes").arg(cap));
    if (interceptor_.onError) interceptor_.onError(failure);
    throw failure;
  }

  if (!status.isValid()) status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid() || timedOut || (!errorBodyCut && isTransportError(reply->error()))) {
    RequestFailure failure(kindOf(reply->error(), timedOut), request.method, uri,
                           timedOut ? QStringLiteral("The request timed out") : reply->errorString());
    if (interceptor_.onError) interceptor_.onError(failure);
    throw failure;
  }

  ApiResponse response;
  response.statusCode = status.toInt();
  for (const auto& [name, value] : reply->rawHeaderPairs()) response.headers.insert(name.toLower(), value);
  if (errorBodyCut) {
    // Too long for an error text: the status is the answer.
    response.data = QJsonValue();
  } else if (!bytes.isEmpty()) {
    if (isJson(response.headers.value("content-type"))) {
      QJsonParseError parseError;
      // Wrapped so that a bare value ("true", "3") decodes like a map or list.
      const QJsonDocument doc = QJsonDocument::fromJson("[" + bytes + "]", &parseError);
      if (parseError.error != QJsonParseError::NoError || doc.array().size() != 1) {
        // The broken body stays out of the failure: it may hold a token.
        RequestFailure failure(RequestFailure::Kind::unknown, request.method, uri,
                               QStringLiteral("Malformed JSON body: ") + parseError.errorString(), response);
        if (interceptor_.onError) interceptor_.onError(failure);
        throw failure;
      }
      response.data = doc.array().first();
    } else {
      response.data = QString::fromUtf8(bytes);
    }
  }
  if (interceptor_.onResponse) interceptor_.onResponse(request, response);
  co_return response;
}

}  // namespace app
