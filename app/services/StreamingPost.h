#pragma once

#include "utils/ClockTimer.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonValue>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringDecoder>

#include <QCoroTask>

#include <QBuffer>

#include <chrono>
#include <memory>
#include <optional>

namespace net {
class HttpExchange;
}  // namespace net

namespace app {

class ApiClient;

// One request whose answer is read as it arrives: the status and headers
// first, then the body as UTF-8 text pieces in order (a character split
// across reads comes whole in the later piece), then one end. Sent on the
// network of an ApiClient, to its base URL and, when asked, with its bearer
// token; the REST hooks are not run. The body may be anything (plain text,
// event streams, JSON lines): framing is the caller's.
//
// The answer is read by our own HTTP/1.1 exchange, on a connection of its
// own (TLS for https, through the proxy Qt would use for the URL): the body
// is whole only when its framing says so (the last chunk, or all of its
// Content-Length). A body that ends any other way is a transport error
// marked `cut`; the text handed on before it is what arrived.
//
// Bounded: no new text for `idleTimeout` on the app clock (spaces and
// event-stream comments such as ": ping" are not text), the whole read past
// `deadline`, or more than `maxBytes` of body in all, ends the read with an
// error; the bytes are counted as they arrive, and at most a fixed window of
// them waits unread. An error answer (a status outside 2xx) is read up to
// kMaxErrorBytes; the rest is left unread.
//
// UI thread only. Signals come from the event loop, never from start(), in
// this order: headersReceived once (before any text), textReceived zero or
// more times, ended once. Nothing comes after ended. Destroying the object
// aborts the request without signals.
class StreamingPost : public QObject {
  Q_OBJECT

 public:
  struct Request {
    QByteArray method = "POST";
    QString path;                    // appended to the client's base URL; a full http(s) URL stays as it is
    std::optional<QJsonValue> json;  // a map or list, sent as compact JSON ("Content-Type" set unless given)
    QByteArray rawBody;              // sent as it is when there is no json
    QMap<QByteArray, QByteArray> headers;
    bool withToken = true;  // "Authorization: Bearer <the client's token>", when it holds one
    std::chrono::milliseconds idleTimeout = std::chrono::seconds(120);
    std::chrono::milliseconds deadline = std::chrono::minutes(10);
    qint64 maxBytes = 16 * 1024 * 1024;
  };
  // What is read of an error answer's body: a line of it is shown, not all of it.
  static constexpr qint64 kMaxErrorBytes = 64 * 1024;

  enum class Error {
    none,
    transport,    // no answer, or the connection broke during the body (then `cut`)
    decoding,     // the body is not valid UTF-8
    idleTimeout,  // no new text for idleTimeout
    tooLarge,     // more than maxBytes of body
    aborted,      // abort() was called
    deadline,     // not done within the request's deadline
  };

  struct Outcome {
    Error error = Error::none;
    int status = 0;  // 0 when no answer came
    QString message;  // what went wrong, for logs
    // The answer began but its body did not end whole (a break before its
    // framing said it ended, a time-out, the cap, bad text): the text handed
    // on so far is a part of it. Not set for abort(). Also set on an error
    // answer whose body passed kMaxErrorBytes (that outcome stays an answer).
    bool cut = false;
    bool ok() const { return error == Error::none; }
  };

  StreamingPost(ApiClient& client, Request request, QObject* parent = nullptr);
  ~StreamingPost() override;

  // Sends the request; once only.
  void start();
  // Ends the read at once: ended(aborted) follows, unless it has ended already.
  void abort();

  bool isEnded() const { return ended_; }
  const Outcome& outcome() const { return outcome_; }
  int status() const { return status_; }
  const QMap<QByteArray, QByteArray>& headers() const { return headers_; }  // names in lower case

  // Starts the request when not started and resumes with the outcome once it has ended.
  QCoro::Task<Outcome> run();

 signals:
  void headersReceived(int status, const QMap<QByteArray, QByteArray>& headers);
  void textReceived(const QString& piece);
  void ended(const app::StreamingPost::Outcome& outcome);

 private:
  void onHead();
  void onBody(QByteArrayView bytes);
  void onExchangeFinished();
  void noteText(const QString& piece);
  void armIdleTimer();
  void scheduleIdleCheck(std::chrono::milliseconds delay);
  void fail(Error error, const QString& message, bool cut = false);
  void finish(Outcome outcome);
  void dropExchange();

  ApiClient& client_;
  Request request_;
  // Deleted later: it may be inside one of its own callbacks.
  struct LaterDelete {
    void operator()(net::HttpExchange* exchange) const;
  };
  std::unique_ptr<net::HttpExchange, LaterDelete> exchange_;
  QBuffer body_;
  // Stateful: a character split across reads waits for its remaining bytes.
  class Utf8Decoder : public QStringDecoder {
   public:
    Utf8Decoder() : QStringDecoder(QStringDecoder::Utf8) {}
    bool insideCharacter() const { return state.remainingChars != 0; }
  };
  Utf8Decoder decoder_;
  ClockTimer idleTimer_;
  ClockTimer deadlineTimer_;
  QDateTime lastTextAt_;  // on the app clock
  qint64 received_ = 0;
  qint64 bodyCap_ = 0;
  // Where the read stands in the body's lines, to tell text from comments.
  bool eventStream_ = false;
  bool atLineStart_ = true;
  bool inComment_ = false;
  int status_ = 0;
  QMap<QByteArray, QByteArray> headers_;
  bool started_ = false;
  bool headersSent_ = false;
  bool ended_ = false;
  Outcome outcome_;
};

}  // namespace app
