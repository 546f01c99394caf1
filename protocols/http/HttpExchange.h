#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkProxy>
#include <QObject>
#include <QPair>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class QSocketNotifier;
class QTcpSocket;

namespace net {

// One HTTP/1.1 request and its answer on one connection: connects (or takes
// a connection kept from an earlier exchange), writes the head, streams the
// body from a device and reads the status line, the header pairs as they
// came and a body framed by Content-Length, by chunks or by the close. A
// body that is an open file, or a window of one, goes from the page cache
// to a plain socket by sendfile, so no byte of it passes through our memory.
// Without bytes moving either way for `idle`, or unfinished at `deadline`,
// the exchange gives up. The answer is parsed strictly and within fixed
// limits: a server can neither make it hold more than about the caps below
// nor keep it open past the deadline.
// One thread: the one it was made on, which runs an event loop.
class HttpExchange : public QObject {
  Q_OBJECT

 public:
  struct Target {
    QByteArray host;  // as connected to
    quint16 port = 0;
    bool encrypted = false;
    std::optional<QNetworkProxy> proxy;  // the socket's own (a tunnel or SOCKS); unset: the application's
  };
  struct Result {
    bool answered = false;
    int statusCode = 0;
    QByteArray reason;
    QList<QPair<QByteArray, QByteArray>> headers;  // as received, repeats kept
    QByteArray body;
    bool reusable = false;       // the connection may carry the next request
    bool timedOut = false;
    bool answerStarted = false;  // some byte of an answer came
    bool refused = false;        // the answer broke the protocol or a limit above
    bool wholeBodySent = false;  // every body byte went to the peer before the answer ended
    bool framed = false;         // the body ended by its length or its last chunk, not by a close
    bool tooLarge = false;       // the body passed its cap
    qint64 bodyBytes = 0;        // body bytes read, kept or handed on
    qint64 peakHeld = 0;         // the most answer bytes held at once
    QString error;               // without an answer
  };
  using Progress = std::function<void(qint64 sent, qint64 total)>;
  // A body read as it arrives: handed to `onBody` piece by piece instead of
  // kept in result().body (without `onBody` it is kept there), up to
  // `maxBody` bytes in all. `onHead` runs once the final head is in and may
  // set another cap. Either may call stop(). `onMoved` runs whenever bytes go
  // or come, and leaves the exchange alone.
  struct Stream {
    std::function<void()> onHead;
    std::function<void(QByteArrayView piece)> onBody;
    qint64 maxBody = 0;
    std::function<void()> onMoved;
  };

  // What an answer may hold; beyond any of these the exchange fails.
  static constexpr qsizetype kMaxHeadBytes = 64 * 1024;  // one head, or the trailers
  static constexpr int kMaxHeadLines = 100;              // likewise
  static constexpr int kMaxInterimAnswers = 10;          // 1xx before the final answer
  static constexpr qint64 kMaxBodyBytes = 1024 * 1024;   // a storage answer is an ETag or an error text
  static constexpr qsizetype kMaxChunkLine = 4 * 1024;   // a chunk size with its extensions

  // `socket` is an open connection to `target` kept from an earlier
  // exchange, or null for a new one. `body` (may be null) stays open and
  // alive until finished(); its bytes from its current position are sent.
  HttpExchange(Target target, std::unique_ptr<QTcpSocket> socket, QByteArray verb, QByteArray head, QIODevice* body,
               Progress progress, std::chrono::milliseconds idle, std::chrono::milliseconds deadline);
  ~HttpExchange() override;
  HttpExchange(const HttpExchange&) = delete;
  HttpExchange& operator=(const HttpExchange&) = delete;

  // Before start().
  void streamBody(Stream stream);
  // Before start() or from onHead: the most body bytes the answer may bring.
  void setMaxBody(qint64 bytes) { maxBody_ = bytes; }
  void start();
  // Ends the exchange at once; finished() still follows, later.
  void stop();
  bool isFinished() const { return finished_; }
  const Result& result() const { return result_; }
  // The connection after a reusable answer, for the next exchange.
  std::unique_ptr<QTcpSocket> takeSocket();

 signals:
  void finished();

 private:
  enum class Read { statusLine, headers, sizedBody, chunkSize, chunkData, chunkEnd, trailers, untilClose, done };

  void onConnected();
  void pumpPlain();
  void pumpEncrypted();
  qint64 fillBuffer();
  void sent(qint64 bytes);
  void onReadable();
  void parse();
  bool parseStatusLine(const QByteArray& line);
  bool parseHeaderLine(const QByteArray& line);
  void startBody();
  void deliver(const char* data, qsizetype size);
  void refuseTooLarge();
  void refuse(const QString& error);
  void noteHeld();
  void onSocketError();
  void complete();
  void fail(const QString& error);
  void end();  // the common tail of complete() and fail()
  void touch();
  void stopWriting();

  Target target_;
  std::unique_ptr<QTcpSocket> socket_;
  QByteArray verb_;
  QByteArray head_;
  qint64 headSent_ = 0;
  QIODevice* body_;
  Progress progress_;
  qint64 bodyTotal_ = 0;
  qint64 bodySent_ = 0;
  // A file body: its descriptor and the file offset of the next byte to send.
  int fileHandle_ = -1;
  qint64 fileOffset_ = 0;
  // Other bodies go through this buffer, from `bufferAt` to its end.
  QByteArray buffer_;
  qsizetype bufferAt_ = 0;
  std::unique_ptr<QSocketNotifier> writable_;
  bool writing_ = false;
  bool writeFailed_ = false;
  QString writeError_;

  Stream stream_;
  qint64 maxBody_ = kMaxBodyBytes;
  Read read_ = Read::statusLine;
  QByteArray in_;
  qint64 bodyLeft_ = 0;
  bool closeAfter_ = false;
  // Of the head (or the trailers) being read.
  qsizetype headBytes_ = 0;
  int headLines_ = 0;
  int interimAnswers_ = 0;
  QTimer idle_;
  QTimer deadline_;
  bool finished_ = false;
  Result result_;
};

}  // namespace net
