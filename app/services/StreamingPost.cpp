#include "services/StreamingPost.h"

#include "services/ApiClient.h"
#include "services/ApiRequest.h"
#include "utils/Clock.h"
#include "utils/Logger.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("StreamingPost"));
  return instance;
}

QByteArray encodeJson(const QJsonValue& body) {
  if (body.isObject()) return QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
  if (body.isArray()) return QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
  return QJsonDocument(QJsonArray{body}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

// Qt reports an answer of 4xx/5xx as a reply error too (content, server and,
// for 400, "invalid operation" errors); those are answers. Connection, proxy
// and framing errors are not.
bool isTransportError(QNetworkReply::NetworkError error) {
  if (error == QNetworkReply::NoError) return false;
  return int(error) < int(QNetworkReply::ContentAccessDenied) || error == QNetworkReply::ProtocolUnknownError ||
         error == QNetworkReply::ProtocolFailure;
}

}  // namespace

StreamingPost::StreamingPost(ApiClient& client, Request request, QObject* parent)
    : QObject(parent), client_(client), request_(std::move(request)) {}

StreamingPost::~StreamingPost() {
  idleTimer_.cancel();
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
  }
  detachReply();
}

void StreamingPost::start() {
  if (started_) return;
  started_ = true;

  ApiRequest route;
  route.path = request_.path;
  const QUrl uri = route.uri(client_.httpClient().baseUrl());
  QNetworkRequest networkRequest(uri);
  QMap<QByteArray, QByteArray> headers = request_.headers;
  QByteArray body = request_.rawBody;
  if (request_.json) {
    body = encodeJson(*request_.json);
    if (!headers.contains("Content-Type")) headers.insert("Content-Type", "application/json");
  }
  if (request_.withToken && client_.token() && !client_.token()->isEmpty()) {
    headers.insert("Authorization", "Bearer " + client_.token()->toUtf8());
  }
  for (auto it = headers.cbegin(); it != headers.cend(); ++it) networkRequest.setRawHeader(it.key(), it.value());
  logger().fine(QStringLiteral("🌊 %1 %2").arg(QString::fromLatin1(request_.method), uri.toString()));

  reply_ = client_.httpClient().network().sendCustomRequest(networkRequest, request_.method, body);
  connect(reply_, &QNetworkReply::metaDataChanged, this, &StreamingPost::onMetaData);
  connect(reply_, &QNetworkReply::readyRead, this, &StreamingPost::onReadyRead);
  connect(reply_, &QNetworkReply::finished, this, &StreamingPost::onFinished);
  armIdleTimer();
}

void StreamingPost::abort() {
  if (ended_) return;
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
  }
  fail(Error::aborted, QStringLiteral("aborted"));
}

QCoro::Task<StreamingPost::Outcome> StreamingPost::run() {
  if (!started_) start();
  if (!ended_) co_await qCoro(this, &StreamingPost::ended);
  co_return outcome_;
}

void StreamingPost::onMetaData() {
  if (headersSent_ || !reply_) return;
  const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) return;
  status_ = status.toInt();
  for (const auto& [name, value] : reply_->rawHeaderPairs()) headers_.insert(name.toLower(), value);
  headersSent_ = true;
  emit headersReceived(status_, headers_);
}

void StreamingPost::onReadyRead() {
  if (ended_ || !reply_) return;
  onMetaData();
  armIdleTimer();
  const QByteArray bytes = reply_->readAll();
  received_ += bytes.size();
  if (received_ > request_.maxBytes) {
    fail(Error::tooLarge, QStringLiteral("The answer is larger than %1 bytes").arg(request_.maxBytes));
    return;
  }
  const QString piece = decoder_.decode(bytes);
  if (decoder_.hasError()) {
    fail(Error::decoding, QStringLiteral("The answer is not valid UTF-8"));
    return;
  }
  if (!piece.isEmpty()) emit textReceived(piece);
}

void StreamingPost::onFinished() {
  if (ended_ || !reply_) return;
  const QNetworkReply::NetworkError error = reply_->error();
  const QString errorText = reply_->errorString();
  onMetaData();
  if (ended_) return;  // a receiver of headersReceived aborted
  if (!headersSent_ || isTransportError(error)) {
    fail(Error::transport, errorText);
    return;
  }
  if (reply_->bytesAvailable() > 0) onReadyRead();
  if (ended_) return;
  if (decoder_.insideCharacter()) {
    fail(Error::decoding, QStringLiteral("The answer ends inside a UTF-8 sequence"));
    return;
  }
  finish(Outcome{Error::none, status_, {}});
}

void StreamingPost::armIdleTimer() {
  // One timer per quiet spell, not one per read: it checks on firing whether
  // a byte came meanwhile and then waits out the rest.
  lastByteAt_ = Clock::current().now();
  if (!idleTimer_.isActive()) scheduleIdleCheck(request_.idleTimeout);
}

void StreamingPost::scheduleIdleCheck(std::chrono::milliseconds delay) {
  QPointer<StreamingPost> self(this);
  idleTimer_ = Clock::current().singleShot(delay, [self] {
    if (!self || self->ended_) return;
    // A clock set back counts as no quiet time at all.
    const auto quiet = std::chrono::milliseconds(std::max<qint64>(0, self->lastByteAt_.msecsTo(Clock::current().now())));
    if (quiet < self->request_.idleTimeout) {
      self->scheduleIdleCheck(self->request_.idleTimeout - quiet);
      return;
    }
    if (self->reply_) {
      self->reply_->disconnect(self);
      self->reply_->abort();
    }
    self->fail(Error::idleTimeout, QStringLiteral("No data for %1 ms").arg(self->request_.idleTimeout.count()));
  });
}

void StreamingPost::fail(Error error, const QString& message) {
  if (ended_) return;
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
  }
  logger().warning(QStringLiteral("⚠️ Streamed read failed: ") + message);
  finish(Outcome{error, status_, message});
}

void StreamingPost::finish(Outcome outcome) {
  if (ended_) return;
  ended_ = true;
  idleTimer_.cancel();
  detachReply();
  outcome_ = std::move(outcome);
  emit ended(outcome_);
}

void StreamingPost::detachReply() {
  if (!reply_) return;
  reply_->disconnect(this);
  // Later: this may run inside one of the reply's own signals.
  reply_->deleteLater();
  reply_ = nullptr;
}

}  // namespace app
