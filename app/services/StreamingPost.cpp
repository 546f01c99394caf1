/*
 * Turns one request into a streamed text answer. start() resolves the route, builds the head and
 * hands an HttpExchange its callbacks. The head then reaches onHead(), body bytes pass the byte
 * cap and the UTF-8 decoder in onBody(), and onExchangeFinished() judges whether the answer ended
 * whole. Success, abort, time-outs, caps and bad text all end in finish(), where the first ending
 * wins. The flags ended_ and headersSent_ are shared by these steps: a slot may abort during an
 * emit, so handlers test ended_ before going on.
 */
#include "services/StreamingPost.h"

#include "services/ApiClient.h"
#include "services/ApiRequest.h"
#include "services/HttpExchange.h"
#include "protocols/http/HttpRoute.h"
#include "utils/Clock.h"
#include "utils/Logger.h"

#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <limits>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("StreamingPost"));
  return instance;
}

// The exchange's own timers stay out of the way: ours run on the app clock.
constexpr std::chrono::milliseconds kNoExchangeTimer{std::numeric_limits<int>::max()};

// QJsonDocument takes only an object or an array at the top, so a scalar is wrapped in an array
// and its brackets are cut off again: "hi" becomes ["hi"] and then "hi" with its quotes kept.
QByteArray encodeJson(const QJsonValue& body) {
  if (body.isObject()) return QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
  if (body.isArray()) return QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
  return QJsonDocument(QJsonArray{body}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
}

}  // namespace

// Signals are disconnected before stop(), so one emitted while stopping reaches no slot.
void StreamingPost::LaterDelete::operator()(HttpExchange* exchange) const {
  exchange->disconnect();
  exchange->stop();
  exchange->deleteLater();
}

StreamingPost::StreamingPost(ApiClient& client, Request request, QObject* parent)
    : QObject(parent), client_(client), request_(std::move(request)) {}

// Tears down without finish(), which would emit ended from an object being destroyed.
StreamingPost::~StreamingPost() {
  idleTimer_.cancel();
  deadlineTimer_.cancel();
  dropExchange();
}

void StreamingPost::start() {
  if (started_) return;
  started_ = true;

  ApiRequest route;
  route.path = request_.path;
  const QUrl uri = route.uri(client_.httpClient().baseUrl());
  QMap<QByteArray, QByteArray> headers = request_.headers;
  QByteArray body = request_.rawBody;
  // json wins over rawBody when both are set.
  if (request_.json) {
    body = encodeJson(*request_.json);
    if (!headers.contains("Content-Type")) headers.insert("Content-Type", "application/json");
  }
  // insert() replaces an "Authorization" entry of the request; without a token, or with an empty
  // one, that entry stays.
  if (request_.withToken && client_.token() && !client_.token()->isEmpty()) {
    headers.insert("Authorization", "Bearer " + client_.token()->toUtf8());
  }
  logger().fine(QStringLiteral("🌊 %1 %2").arg(QString::fromLatin1(request_.method), uri.toString()));

  QPointer<StreamingPost> self(this);
  auto failLater = [this](const QString& message) {
    // Never from start(): the caller connects its slots after constructing.
    QMetaObject::invokeMethod(this, [this, message] { fail(Error::transport, message); }, Qt::QueuedConnection);
  };
  const std::optional<net::Route> where = net::routeFor(uri, net::proxiesFor(uri, &client_.httpClient().network()));
  if (!where) {
    failLater(QStringLiteral("Not an http(s) URL: ") + uri.toString(QUrl::RemoveUserInfo));
    return;
  }
  // The head is built from the body's size, so the body must be in its final encoding by now.
  const std::optional<QByteArray> head = net::requestHead(request_.method, uri, *where, headers, body.size());
  if (!head) {
    failLater(QStringLiteral("A header of the request holds a line break"));
    return;
  }

  // The exchange reads through a pointer to this buffer, so it is a member that outlives start().
  // setData() must come before open(), as QBuffer refuses new data while open.
  body_.setData(body);
  body_.open(QIODevice::ReadOnly);
  // The cap for a good answer; onHead() may lower it once the status is known.
  bodyCap_ = request_.maxBytes;
  exchange_.reset(new HttpExchange(where->target, nullptr, request_.method, *head, &body_, {}, kNoExchangeTimer,
                                   kNoExchangeTimer));
  // The caps are ours (an error answer has its own): the exchange hands every byte on as it comes.
  exchange_->streamBody({[this] { onHead(); }, [this](QByteArrayView piece) { onBody(piece); },
                         std::numeric_limits<qint64>::max() / 4});
  connect(exchange_.get(), &HttpExchange::finished, this, &StreamingPost::onExchangeFinished);
  exchange_->start();
  // Armed at once, so waiting for the head counts as quiet time too.
  armIdleTimer();
  // Set once and not pushed back by arriving text. The default of 600000 ms reads "Not done within
  // 600 s".
  deadlineTimer_ = Clock::current().singleShot(request_.deadline, [self] {
    if (!self || self->ended_) return;
    self->fail(Error::deadline, QStringLiteral("Not done within %1 s").arg(self->request_.deadline.count() / 1000));
  });
}

void StreamingPost::abort() {
  if (ended_) return;
  fail(Error::aborted, QStringLiteral("aborted"));
}

// A signal that has already fired would not resume the coroutine, hence the test of ended_ before
// waiting. The result is read from outcome_, which finish() stores before it emits.
QCoro::Task<StreamingPost::Outcome> StreamingPost::run() {
  if (!started_) start();
  if (!ended_) {
    auto endedSignal = qCoro(this, &StreamingPost::ended);
    co_await endedSignal;
  }
  co_return outcome_;
}

void StreamingPost::onHead() {
  if (ended_ || headersSent_ || !exchange_) return;
  const HttpExchange::Result& result = exchange_->result();
  status_ = result.statusCode;
  headers_ = net::joinedHeaders(result.headers);
  // Parameters are cut off first: "text/event-stream; charset=utf-8" still counts as an event
  // stream.
  eventStream_ = headers_.value("content-type").split(';').first().trimmed().toLower() == "text/event-stream";
  // The smaller cap holds: with the default maxBytes an error answer gets 64 KiB, while a maxBytes
  // below that stays in force.
  if (status_ < 200 || status_ > 299) bodyCap_ = std::min(bodyCap_, kMaxErrorBytes);
  headersSent_ = true;
  armIdleTimer();
  emit headersReceived(status_, headers_);
}

void StreamingPost::onBody(QByteArrayView bytes) {
  if (ended_) return;
  const bool errorAnswer = status_ < 200 || status_ > 299;
  // A body of exactly the cap passes. Beyond it a good answer fails and this piece is not handed
  // on, while an error answer is trimmed: with 65000 bytes received and a cap of 65536, a piece of
  // 1000 gives its first 536.
  if (received_ + bytes.size() > bodyCap_) {
    if (!errorAnswer) {
      fail(Error::tooLarge, QStringLiteral("The answer is larger than %1 bytes").arg(request_.maxBytes));
      return;
    }
    // An error text: its head is enough, the rest stays unread.
    const QString piece = decoder_.decode(bytes.first(qsizetype(bodyCap_ - received_)));
    received_ = bodyCap_;
    if (!piece.isEmpty()) emit textReceived(piece);
    // A slot may have called abort(); the read then already has its outcome.
    if (ended_) return;
    logger().warning(QStringLiteral("⚠️ Error answer %1 read up to %2 bytes").arg(status_).arg(bodyCap_));
    finish(Outcome{Error::none, status_, {}, true});
    return;
  }
  received_ += bytes.size();
  // Bytes of an unfinished character stay in the decoder. If a read ends after E2 82 of the euro
  // sign, the sign comes with the next read's AC; a read of E2 82 alone gives an empty piece and
  // does not count as text.
  const QString piece = decoder_.decode(bytes);
  if (decoder_.hasError()) {
    fail(Error::decoding, QStringLiteral("The answer is not valid UTF-8"));
    return;
  }
  if (piece.isEmpty()) return;
  noteText(piece);
  emit textReceived(piece);
}

// Decides whether a piece holds real text and only then restarts the quiet spell. The line state
// lives in members because a line may span pieces: after ": pi", the piece "ng" is still comment.
// "data: x" counts, since its colon is not at the line start.
void StreamingPost::noteText(const QString& piece) {
  bool text = false;
  for (const QChar c : piece) {
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
      atLineStart_ = true;
      inComment_ = false;
      continue;
    }
    if (eventStream_ && atLineStart_ && c == QLatin1Char(':')) inComment_ = true;
    atLineStart_ = false;
    if (!inComment_ && !c.isSpace()) text = true;
  }
  if (text) armIdleTimer();
}

void StreamingPost::onExchangeFinished() {
  if (ended_ || !exchange_) return;
  // Copied, because fail() and finish() give up the exchange.
  const HttpExchange::Result result = exchange_->result();
  if (!headersSent_) {
    fail(Error::transport, result.error.isEmpty() ? QStringLiteral("No answer") : result.error);
    return;
  }
  if (result.tooLarge) {
    fail(Error::tooLarge, QStringLiteral("The answer is larger than %1 bytes").arg(request_.maxBytes));
    return;
  }
  if (!result.answered || !result.framed) {
    const QString why = result.answered ? QStringLiteral("the connection closed") : result.error;
    fail(Error::transport, QStringLiteral("The answer was cut after %1 bytes: %2").arg(received_).arg(why), true);
    return;
  }
  // Framing counts bytes, not characters: a body that is whole by its length can still stop after
  // E2 82, which the decoder reports as waiting, not as an error.
  if (decoder_.insideCharacter()) {
    fail(Error::decoding, QStringLiteral("The answer ends inside a UTF-8 sequence"));
    return;
  }
  // An answer such as 404 that ended whole also has Error::none; callers must look at the status.
  finish(Outcome{Error::none, status_, {}});
}

void StreamingPost::armIdleTimer() {
  // One timer per quiet spell, not one per piece: it checks on firing whether
  // text came meanwhile and then waits out the rest.
  lastTextAt_ = Clock::current().now();
  if (!idleTimer_.isActive()) scheduleIdleCheck(request_.idleTimeout);
}

void StreamingPost::scheduleIdleCheck(std::chrono::milliseconds delay) {
  QPointer<StreamingPost> self(this);
  idleTimer_ = Clock::current().singleShot(delay, [self] {
    if (!self || self->ended_) return;
    // A clock set back counts as no quiet time at all.
    const auto quiet = std::chrono::milliseconds(std::max<qint64>(0, self->lastTextAt_.msecsTo(Clock::current().now())));
    // With a limit of 120 s and text last seen at 50 s, the check at 120 s finds 70 s of quiet and
    // waits another 50 s, so the read fails at 170 s if nothing more comes.
    if (quiet < self->request_.idleTimeout) {
      self->scheduleIdleCheck(self->request_.idleTimeout - quiet);
      return;
    }
    self->fail(Error::idleTimeout, QStringLiteral("No text for %1 ms").arg(self->request_.idleTimeout.count()));
  });
}

void StreamingPost::fail(Error error, const QString& message, bool cut) {
  if (ended_) return;
  logger().warning(QStringLiteral("⚠️ Streamed read failed: ") + message);
  // Once the head is in, a failure other than abort() marks the text as partial; before it no text
  // was handed on, so cut stays false.
  finish(Outcome{error, status_, message, cut || (headersSent_ && error != Error::aborted && error != Error::none)});
}

void StreamingPost::finish(Outcome outcome) {
  if (ended_) return;
  // Raised before the teardown, so a callback set off by it returns at its own guard. The emit
  // comes last, when timers and exchange are gone and outcome_ is set.
  ended_ = true;
  idleTimer_.cancel();
  deadlineTimer_.cancel();
  dropExchange();
  outcome_ = std::move(outcome);
  emit ended(outcome_);
}

void StreamingPost::dropExchange() {
  if (!exchange_) return;
  exchange_->disconnect(this);
  exchange_.reset();
}

}  // namespace app
