/*
 * Carries one HTTP/1.x request and its answer over a plain or TLS socket, driven by the socket's
 * signals. start connects or takes on a kept connection, onConnected begins the writing, and one
 * of two pumps sends the head and the body. Meanwhile onReadable feeds parse, a state machine over
 * read_, so an answer can end the exchange before the body is out. complete and fail both finish
 * in end, after which finished_ makes late signals do nothing. takeSocket hands the connection on
 * when complete found it reusable.
 */
#include "services/HttpExchange.h"

#include "utils/FileSliceDevice.h"

#include <QFileDevice>
#include <QSocketNotifier>
#include <QSslSocket>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>

#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

namespace app {
namespace {

// The most one sendfile call is asked to move, so that progress and the idle timer are updated
// between steps: a 10 MiB body takes at least three calls.
constexpr qint64 kSendfileStep = 4 * 1024 * 1024;
constexpr qint64 kBufferBytes = 256 * 1024;
// Plain bytes queued in the TLS socket before we read more of the body.
constexpr qint64 kEncryptedQueue = 1024 * 1024;
// A status line or header line longer than this is not an answer we read.
constexpr qsizetype kMaxLine = 64 * 1024;

// sendfile has no MSG_NOSIGNAL: a peer that went away would raise SIGPIPE,
// whose default action ends the process. The signal is held back on this
// thread while sending and a SIGPIPE it raised is taken off again.
class PipeSignalHold {
 public:
  PipeSignalHold() {
    sigemptyset(&pipe_);
    sigaddset(&pipe_, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE that was pending before belongs to someone else, so the destructor must not take
    // it off.
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  ~PipeSignalHold() {
    if (raised_ && !wasPending_) {
      // The zero timeout takes the pending signal without waiting. This has to come before the old
      // mask is restored, or the signal would be delivered at that moment.
      const timespec now{};
      sigtimedwait(&pipe_, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  PipeSignalHold(const PipeSignalHold&) = delete;
  PipeSignalHold& operator=(const PipeSignalHold&) = delete;
  void raised() { raised_ = true; }

 private:
  sigset_t pipe_{};
  sigset_t previous_{};
  bool wasPending_ = false;
  bool raised_ = false;
};

bool wouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK; }

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

HttpExchange::HttpExchange(Target target, std::unique_ptr<QTcpSocket> socket, QByteArray verb, QByteArray head,
                           QIODevice* body, Progress progress, std::chrono::milliseconds idle)
    : target_(std::move(target)),
      socket_(std::move(socket)),
      verb_(std::move(verb)),
      head_(std::move(head)),
      body_(body),
      progress_(std::move(progress)) {
  // touch restarts this timer when bytes move, so it limits the silence on the connection, not the
  // length of the whole exchange.
  idle_.setSingleShot(true);
  idle_.setInterval(idle);
  connect(&idle_, &QTimer::timeout, this, [this] {
    result_.timedOut = true;
    fail(QStringLiteral("No bytes moved for %1 ms").arg(idle_.interval()));
  });
  if (!body_) return;
  // The body is sent from the device's current position: one of 100 bytes standing at 40 counts as
  // 60.
  bodyTotal_ = std::max<qint64>(0, body_->size() - body_->pos());
  // The file descriptor is only of use to sendfile, which copies inside the kernel. TLS has to
  // read the bytes to encrypt them, so it goes through body_ and the buffer.
  if (target_.encrypted) return;
  if (auto* slice = dynamic_cast<FileSliceDevice*>(body_)) {
    fileHandle_ = slice->handle();
    fileOffset_ = slice->fileOffset();
  } else if (auto* file = dynamic_cast<QFileDevice*>(body_)) {
    // A QFileDevice without a descriptor gives -1, which leaves pumpPlain on its buffered path.
    fileHandle_ = file->handle();
    fileOffset_ = file->pos();
  }
}

HttpExchange::~HttpExchange() {
  // The notifier watches the socket's descriptor: it goes first. The socket
  // may still signal while it closes, and this is half gone by then.
  writable_.reset();
  if (socket_) socket_->disconnect(this);
  socket_.reset();
}

std::unique_ptr<QTcpSocket> HttpExchange::takeSocket() {
  if (!result_.reusable || !socket_) return nullptr;
  writable_.reset();
  // The next user of the socket must not have its signals arrive here as well.
  socket_->disconnect(this);
  return std::move(socket_);
}

void HttpExchange::start() {
  // A kept connection that has dropped in the meantime is replaced by a new socket and connected
  // from the start.
  const bool kept = socket_ && socket_->state() == QAbstractSocket::ConnectedState;
  // Plain connections need no TLS backend loaded.
  if (!kept) socket_ = target_.encrypted ? std::make_unique<QSslSocket>() : std::make_unique<QTcpSocket>();
  QTcpSocket* socket = socket_.get();
  connect(socket, &QAbstractSocket::readyRead, this, &HttpExchange::onReadable);
  connect(socket, &QAbstractSocket::errorOccurred, this, &HttpExchange::onSocketError);
  // One close can bring both this signal and errorOccurred; the first to end the exchange sets
  // finished_, and the other is ignored.
  connect(socket, &QAbstractSocket::disconnected, this, &HttpExchange::onSocketError);
  idle_.start();
  if (kept) {
    onConnected();
    return;
  }
  if (auto* tls = qobject_cast<QSslSocket*>(socket)) {
    connect(tls, &QSslSocket::encrypted, this, &HttpExchange::onConnected);
    tls->connectToHostEncrypted(QString::fromUtf8(target_.host), target_.port);
  } else {
    connect(socket, &QAbstractSocket::connected, this, &HttpExchange::onConnected);
    socket->connectToHost(QString::fromUtf8(target_.host), target_.port);
  }
}

void HttpExchange::onConnected() {
  if (finished_) return;
  touch();
  // Turns off Nagle's algorithm, so that a short last segment does not wait for the peer's
  // acknowledgement.
  socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  writing_ = true;
  if (target_.encrypted) {
    // Each time the socket has written some bytes, the pump tops up its queue again.
    connect(socket_.get(), &QAbstractSocket::bytesWritten, this, &HttpExchange::pumpEncrypted);
    pumpEncrypted();
    return;
  }
  // Plain connections are written by us on the descriptor (Qt's socket
  // buffers nothing of ours, so its own write notifier stays off).
  writable_ = std::make_unique<QSocketNotifier>(socket_->socketDescriptor(), QSocketNotifier::Write);
  // On only while a write would block; a socket with room in its buffer would otherwise activate
  // it without end.
  writable_->setEnabled(false);
  connect(writable_.get(), &QSocketNotifier::activated, this, &HttpExchange::pumpPlain);
  pumpPlain();
}

// Writes the head and then the body until all is out or the kernel's send buffer is full. In the
// second case it returns with the notifier on, and the next activation goes on from headSent_,
// bodySent_ and the file or buffer position.
void HttpExchange::pumpPlain() {
  if (!writing_ || finished_) return;
  const int fd = int(socket_->socketDescriptor());
  auto writeError = [this](int error) {
    // The peer may have answered before it closed: the read side decides.
    writeFailed_ = true;
    writeError_ = errnoText(error);
    stopWriting();
    // While the socket still counts as connected, the error is only kept: if the connection then
    // closes without a full answer, onSocketError reports it.
    if (socket_->state() != QAbstractSocket::ConnectedState) fail(writeError_);
  };
  auto waitWritable = [this] { writable_->setEnabled(true); };

  while (headSent_ < head_.size()) {
    // MSG_MORE tells the kernel that the body follows, so the end of the head can share a packet
    // with its first bytes.
    const int more = bodyTotal_ > 0 ? MSG_MORE : 0;
    const ssize_t n =
        ::send(fd, head_.constData() + headSent_, size_t(head_.size() - headSent_), MSG_NOSIGNAL | MSG_DONTWAIT | more);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (wouldBlock(errno)) return waitWritable();
      return writeError(errno);
    }
    headSent_ += n;
    touch();
  }
  if (fileHandle_ >= 0) {
    PipeSignalHold hold;
    while (bodySent_ < bodyTotal_) {
      // sendfile moves this local offset, not the file's own position, so fileOffset_ is advanced
      // by hand below.
      off_t offset = off_t(fileOffset_);
      const ssize_t n = ::sendfile(fd, fileHandle_, &offset, size_t(std::min(kSendfileStep, bodyTotal_ - bodySent_)));
      if (n < 0) {
        if (errno == EINTR) continue;
        if (wouldBlock(errno)) return waitWritable();
        if (errno == EPIPE) hold.raised();
        return writeError(errno);
      }
      // A file that no longer holds the body: nothing more will come of it.
      if (n == 0) return fail(QStringLiteral("The file ended %1 bytes before the body").arg(bodyTotal_ - bodySent_));
      fileOffset_ += n;
      sent(n);
      // sent runs the caller's progress callback, so whether the exchange is over is checked again
      // before the next step.
      if (finished_) return;
    }
  } else {
    while (bodySent_ < bodyTotal_) {
      // A send may take only part of the buffer. The rest stays behind bufferAt_ and goes first in
      // the next round; the body is read again only when the buffer is used up.
      if (bufferAt_ >= buffer_.size() && fillBuffer() <= 0) {
        return fail(QStringLiteral("The body ended %1 bytes early").arg(bodyTotal_ - bodySent_));
      }
      const ssize_t n =
          ::send(fd, buffer_.constData() + bufferAt_, size_t(buffer_.size() - bufferAt_), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR) continue;
        if (wouldBlock(errno)) return waitWritable();
        return writeError(errno);
      }
      bufferAt_ += n;
      sent(n);
      if (finished_) return;
    }
  }
  stopWriting();
}

void HttpExchange::pumpEncrypted() {
  if (!writing_ || finished_) return;
  if (headSent_ < head_.size()) {
    // The TLS socket queues what it is given, so the head goes in one piece and needs no retry as
    // in pumpPlain.
    socket_->write(head_);
    headSent_ = head_.size();
  }
  // The limit keeps a large body from being pulled into memory whole: reading stops while the
  // socket's queue is full, and bytesWritten leads back here.
  while (bodySent_ < bodyTotal_ && socket_->bytesToWrite() < kEncryptedQueue) {
    const qint64 n = fillBuffer();
    if (n <= 0) return fail(QStringLiteral("The body ended %1 bytes early").arg(bodyTotal_ - bodySent_));
    socket_->write(buffer_.constData(), n);
    bufferAt_ = buffer_.size();
    // Progress on this path counts bytes handed to the TLS socket, which may not have reached the
    // network yet.
    sent(n);
    if (finished_) return;
  }
  if (bodySent_ == bodyTotal_) stopWriting();
}

qint64 HttpExchange::fillBuffer() {
  // Never asks for more than the body has left: 600 KiB is read as 256, 256 and 88. The callers
  // take 0 and -1 alike as a body that ended early.
  buffer_.resize(qsizetype(std::min(kBufferBytes, bodyTotal_ - bodySent_)));
  const qint64 n = body_->read(buffer_.data(), buffer_.size());
  buffer_.resize(qsizetype(std::max<qint64>(n, 0)));
  bufferAt_ = 0;
  return n;
}

void HttpExchange::sent(qint64 bytes) {
  bodySent_ += bytes;
  touch();
  if (progress_) progress_(bodySent_, bodyTotal_);
}

void HttpExchange::stopWriting() {
  writing_ = false;
  // Often called from the notifier's own signal: it goes later.
  if (writable_) {
    writable_->setEnabled(false);
    writable_.release()->deleteLater();
  }
}

void HttpExchange::touch() {
  if (!finished_) idle_.start();
}

void HttpExchange::onReadable() {
  if (finished_) return;
  in_.append(socket_->readAll());
  touch();
  parse();
}

void HttpExchange::onSocketError() {
  if (finished_) return;
  // The peer may have sent its whole answer just before closing, so the bytes still waiting are
  // parsed before the close counts as a failure.
  if (socket_->bytesAvailable() > 0) {
    in_.append(socket_->readAll());
    parse();
    if (finished_) return;
  }
  // A body without a stated length ends with the connection, so here the close completes the
  // answer.
  if (read_ == Read::untilClose) {
    closeAfter_ = true;
    read_ = Read::done;
    complete();
    return;
  }
  fail(writeFailed_ ? writeError_ : socket_->errorString());
}

// Uses up in_ as far as it goes. Body states take raw bytes, the others one line at a time; when
// bytes are missing it returns, and read_, bodyLeft_ and the rest of in_ carry the state to the
// next call.
void HttpExchange::parse() {
  while (!finished_) {
    switch (read_) {
      case Read::sizedBody:
      case Read::chunkData: {
        // With 10 bytes left and 4 received, it takes the 4, leaves bodyLeft_ at 6 and waits;
        // bytes beyond the body stay in in_.
        const qsizetype take = qsizetype(std::min<qint64>(bodyLeft_, in_.size()));
        result_.body.append(in_.constData(), take);
        in_.remove(0, take);
        bodyLeft_ -= take;
        if (bodyLeft_ > 0) return;
        // The data of a chunk is followed by a line break of its own, which chunkEnd reads as an
        // empty line.
        read_ = read_ == Read::sizedBody ? Read::done : Read::chunkEnd;
        continue;
      }
      case Read::untilClose:
        result_.body.append(in_);
        in_.clear();
        return;
      case Read::done:
        complete();
        return;
      default:
        break;
    }
    // The line-framed states.
    const qsizetype end = in_.indexOf('\n');
    if (end < 0) {
      if (in_.size() > kMaxLine) fail(QStringLiteral("Malformed answer: a line without end"));
      return;
    }
    QByteArray line = in_.left(end);
    in_.remove(0, end + 1);
    if (line.endsWith('\r')) line.chop(1);
    switch (read_) {
      case Read::statusLine: {
        // Empty lines ahead of the status line are skipped.
        if (line.isEmpty()) continue;
        // "HTTP/1.1 200 OK"
        const QList<QByteArray> parts = line.split(' ');
        bool ok = false;
        const int status = parts.size() >= 2 ? parts.at(1).toInt(&ok) : 0;
        if (!line.startsWith("HTTP/1.") || !ok || parts.at(1).size() != 3) {
          return fail(QStringLiteral("Malformed status line: ") + QString::fromLatin1(line.left(80)));
        }
        result_.answerStarted = true;
        result_.statusCode = status;
        // The reason is all that follows the second space, so "HTTP/1.1 404 Not Found" gives "Not
        // Found"; without a second space it is empty.
        const qsizetype reasonAt = line.indexOf(' ', line.indexOf(' ') + 1);
        result_.reason = reasonAt < 0 ? QByteArray() : line.mid(reasonAt + 1);
        result_.headers.clear();
        // HTTP/1.0 closes after the answer unless a Connection header says keep-alive, which
        // parseHeaderLine reads later and may use to undo this.
        closeAfter_ = line.startsWith("HTTP/1.0");
        read_ = Read::headers;
        break;
      }
      case Read::headers:
        if (!line.isEmpty()) {
          if (!parseHeaderLine(line)) return fail(QStringLiteral("Malformed header line"));
          break;
        }
        // Interim answers (100 Continue) are followed by the real one.
        if (result_.statusCode >= 100 && result_.statusCode < 200 && result_.statusCode != 101) {
          read_ = Read::statusLine;
          break;
        }
        // A final answer before the whole body went: the server may not read the
        // rest, so the connection ends with this exchange.
        if (writing_) closeAfter_ = true;
        if (!startBody()) return fail(QStringLiteral("Malformed answer: bad Content-Length"));
        break;
      case Read::chunkSize: {
        bool ok = false;
        const qsizetype semicolon = line.indexOf(';');
        // The size is hexadecimal and may carry an extension after a semicolon: "1a;x=1" means 26
        // bytes. Size 0 is the last chunk, followed by the trailers.
        const qint64 size = (semicolon < 0 ? line : line.left(semicolon)).trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) return fail(QStringLiteral("Malformed chunk size"));
        bodyLeft_ = size;
        read_ = size == 0 ? Read::trailers : Read::chunkData;
        break;
      }
      case Read::chunkEnd:
        if (!line.isEmpty()) return fail(QStringLiteral("Malformed chunk end"));
        read_ = Read::chunkSize;
        break;
      case Read::trailers:
        // Trailer lines are dropped; the empty line after them ends the answer.
        if (line.isEmpty()) read_ = Read::done;
        break;
      default:
        break;
    }
  }
}

bool HttpExchange::parseHeaderLine(const QByteArray& line) {
  const qsizetype colon = line.indexOf(':');
  // A line without a colon, or with nothing before it, fails the whole exchange.
  if (colon <= 0) return false;
  const QByteArray name = line.left(colon).trimmed();
  const QByteArray value = line.mid(colon + 1).trimmed();
  result_.headers.append({name, value});
  if (name.compare("connection", Qt::CaseInsensitive) == 0) {
    const QByteArray lower = value.toLower();
    if (lower.contains("close")) closeAfter_ = true;
    if (lower.contains("keep-alive")) closeAfter_ = false;
  }
  return true;
}

// Chooses how the end of the body is found, once the headers are complete: no body at all for
// HEAD, 204 and 304, then chunks, then Content-Length, and last the close of the connection.
// Returns false for a length that cannot be used.
bool HttpExchange::startBody() {
  const int status = result_.statusCode;
  if (verb_ == "HEAD" || status == 204 || status == 304) {
    read_ = Read::done;
    return true;
  }
  std::optional<qint64> length;
  for (const auto& [name, value] : result_.headers) {
    if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0 && value.toLower().trimmed().endsWith("chunked")) {
      // Chunked framing wins: a Content-Length read before it is left unused.
      read_ = Read::chunkSize;
      return true;
    }
    if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
      bool ok = false;
      const qint64 n = value.toLongLong(&ok);
      // A repeated Content-Length is accepted only with the same value: 5 and 5 pass, 5 and 6 do
      // not.
      if (!ok || n < 0 || (length && *length != n)) return false;
      length = n;
    }
  }
  if (!length) {
    read_ = Read::untilClose;
    closeAfter_ = true;
    return true;
  }
  bodyLeft_ = *length;
  read_ = bodyLeft_ == 0 ? Read::done : Read::sizedBody;
  return true;
}

// Ends the exchange with a full answer and decides whether the connection can carry another one.
// Bytes left in in_ rule that out, as the next exchange would lack them or take them for its own
// answer.
void HttpExchange::complete() {
  if (finished_) return;
  result_.answered = true;
  // An answer that came before the whole body went leaves the connection
  // in the middle of a request: it is not used again.
  result_.reusable = !closeAfter_ && !writing_ && !writeFailed_ && bodySent_ == bodyTotal_ && in_.isEmpty() &&
                     socket_->state() == QAbstractSocket::ConnectedState;
  end();
}

// The first outcome stands: a failure after the end changes nothing. What was already parsed stays
// in result_ beside the error.
void HttpExchange::fail(const QString& error) {
  if (finished_) return;
  result_.error = error;
  end();
}

void HttpExchange::end() {
  // Set first, so that nothing called from here on can restart the idle timer or end the exchange
  // twice.
  finished_ = true;
  idle_.stop();
  stopWriting();
  // Queued: the waiting caller may drop this exchange and its socket, which
  // must not happen inside the socket's own signal.
  QMetaObject::invokeMethod(this, &HttpExchange::finished, Qt::QueuedConnection);
}

}  // namespace app
