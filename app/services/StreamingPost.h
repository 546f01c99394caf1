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

#include <chrono>
#include <optional>

class QNetworkReply;

namespace app {

class ApiClient;

// One request whose answer is read as it arrives: the status and headers
// first, then the body as UTF-8 text pieces in order (a character split
// across reads comes whole in the later piece), then one end. Sent on the
// network of an ApiClient, to its base URL and, when asked, with its bearer
// token; the REST hooks are not run. The body may be anything (plain text,
// event streams, JSON lines): framing is the caller's.
//
// Bounded: no byte for `idleTimeout` on the app clock, or more than
// `maxBytes` of body in all, ends the read with an error.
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
    qint64 maxBytes = 16 * 1024 * 1024;
  };

  enum class Error {
    none,
    transport,    // no answer, or the connection broke during the body
    decoding,     // the body is not valid UTF-8
    idleTimeout,  // no byte for idleTimeout
    tooLarge,     // more than maxBytes of body
    aborted,      // abort() was called
  };

  struct Outcome {
    Error error = Error::none;
    int status = 0;  // 0 when no answer came
    QString message;  // what went wrong, for logs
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
  void onMetaData();
  void onReadyRead();
  void onFinished();
  void armIdleTimer();
  void scheduleIdleCheck(std::chrono::milliseconds delay);
  void fail(Error error, const QString& message);
  void finish(Outcome outcome);
  void detachReply();

  ApiClient& client_;
  Request request_;
  QPointer<QNetworkReply> reply_;
  // Stateful: a character split across reads waits for its remaining bytes.
  class Utf8Decoder : public QStringDecoder {
   public:
    Utf8Decoder() : QStringDecoder(QStringDecoder::Utf8) {}
    bool insideCharacter() const { return state.remainingChars != 0; }
  };
  Utf8Decoder decoder_;
  ClockTimer idleTimer_;
  QDateTime lastByteAt_;  // on the app clock
  qint64 received_ = 0;
  int status_ = 0;
  QMap<QByteArray, QByteArray> headers_;
  bool started_ = false;
  bool headersSent_ = false;
  bool ended_ = false;
  Outcome outcome_;
};

}  // namespace app
