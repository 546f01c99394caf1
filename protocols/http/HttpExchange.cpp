#include "protocols/http/HttpExchange.h"

#include "protocols/http/FileSliceDevice.h"

#include <QFileDevice>
#include <QSocketNotifier>
#include <QSslSocket>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include <pthread.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

namespace net {
namespace {

constexpr qint64 kSendfileStep = 4 * 1024 * 1024;
constexpr qint64 kBufferBytes = 256 * 1024;
// Plain bytes queued in the TLS socket before we read more of the body.
constexpr qint64 kEncryptedQueue = 1024 * 1024;
// Qt's own read buffer of the socket; we take it whole on each readyRead.
constexpr qint64 kReadBufferBytes = 256 * 1024;
// QTimer counts in an int of milliseconds.
constexpr std::chrono::milliseconds kLongestTimer{std::numeric_limits<int>::max()};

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
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_, &previous_);
  }
  ~PipeSignalHold() {
    if (raised_ && !wasPending_) {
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

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isTokenChar(char c) {
  if (isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return c != '\0' && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
}

bool isToken(QByteArrayView text) { return !text.isEmpty() && std::all_of(text.begin(), text.end(), isTokenChar); }

// Field values, the reason and chunk extensions: visible bytes, space, tab and
// bytes above 0x7f; no other control byte.
bool isFieldText(QByteArrayView text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = uchar(c);
    return u == '\t' || (u >= 0x20 && u != 0x7f);
  });
}

bool isSpace(char c) { return c == ' ' || c == '\t'; }

QByteArrayView trimmedSpace(QByteArrayView text) {
  while (!text.isEmpty() && isSpace(text.front())) text = text.sliced(1);
  while (!text.isEmpty() && isSpace(text.back())) text.chop(1);
  return text;
}

// The items of a comma-separated header list, empty ones left out.
QList<QByteArrayView> listItems(QByteArrayView value) {
  QList<QByteArrayView> items;
  while (true) {
    const qsizetype comma = value.indexOf(',');
    const QByteArrayView item = trimmedSpace(comma < 0 ? value : value.first(comma));
    if (!item.isEmpty()) items.append(item);
    if (comma < 0) return items;
    value = value.sliced(comma + 1);
  }
}

// 1*DIGIT, below `limit`; nullopt for any other form or a larger number.
std::optional<qint64> decimalBelow(QByteArrayView text, qint64 limit) {
  if (text.isEmpty()) return std::nullopt;
  qint64 value = 0;
  for (const char c : text) {
    if (!isDigit(c)) return std::nullopt;
    value = value * 10 + (c - '0');
    if (value >= limit) return limit;
  }
  return value;
}

// A line of the answer as it may show in a failure: control bytes masked.
QString shown(const QByteArray& line) {
  QByteArray text = line.left(80);
  for (char& c : text) {
    if (uchar(c) < 0x20 || uchar(c) >= 0x7f) c = '?';
  }
  return QString::fromLatin1(text);
}

}  // namespace

HttpExchange::HttpExchange(Target target, std::unique_ptr<QTcpSocket> socket, QByteArray verb, QByteArray head,
                           QIODevice* body, Progress progress, std::chrono::milliseconds idle,
                           std::chrono::milliseconds deadline)
    : target_(std::move(target)),
      socket_(std::move(socket)),
      verb_(std::move(verb)),
      head_(std::move(head)),
      body_(body),
      progress_(std::move(progress)) {
  idle_.setSingleShot(true);
  idle_.setInterval(idle);
  connect(&idle_, &QTimer::timeout, this, [this] {
    result_.timedOut = true;
    fail(QStringLiteral("No bytes moved for %1 ms").arg(idle_.interval()));
  });
  // Bytes that trickle in keep the idle timer from firing; this one does not move.
  deadline_.setSingleShot(true);
  deadline_.setInterval(std::clamp(deadline, std::chrono::milliseconds(1), kLongestTimer));
  connect(&deadline_, &QTimer::timeout, this, [this] {
    result_.timedOut = true;
    fail(QStringLiteral("Not done within %1 s").arg(deadline_.interval() / 1000));
  });
  if (!body_) return;
  bodyTotal_ = std::max<qint64>(0, body_->size() - body_->pos());
  if (target_.encrypted) return;
  if (auto* slice = dynamic_cast<FileSliceDevice*>(body_)) {
    fileHandle_ = slice->handle();
    fileOffset_ = slice->fileOffset();
  } else if (auto* file = dynamic_cast<QFileDevice*>(body_)) {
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
  socket_->disconnect(this);
  return std::move(socket_);
}

void HttpExchange::streamBody(Stream stream) {
  stream_ = std::move(stream);
  maxBody_ = stream_.maxBody;
}

void HttpExchange::stop() { fail(QStringLiteral("Stopped")); }

void HttpExchange::start() {
  const bool kept = socket_ && socket_->state() == QAbstractSocket::ConnectedState;
  // Plain connections need no TLS backend loaded.
  if (!kept) socket_ = target_.encrypted ? std::make_unique<QSslSocket>() : std::make_unique<QTcpSocket>();
  QTcpSocket* socket = socket_.get();
  if (!kept && target_.proxy) socket->setProxy(*target_.proxy);
  connect(socket, &QAbstractSocket::readyRead, this, &HttpExchange::onReadable);
  connect(socket, &QAbstractSocket::errorOccurred, this, &HttpExchange::onSocketError);
  connect(socket, &QAbstractSocket::disconnected, this, &HttpExchange::onSocketError);
  // Qt stops reading from the kernel when this is full, so a fast peer waits for us.
  socket->setReadBufferSize(kReadBufferBytes);
  idle_.start();
  deadline_.start();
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
  socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  writing_ = true;
  if (target_.encrypted) {
    connect(socket_.get(), &QAbstractSocket::bytesWritten, this, &HttpExchange::pumpEncrypted);
    pumpEncrypted();
    return;
  }
  // Plain connections are written by us on the descriptor (Qt's socket
  // buffers nothing of ours, so its own write notifier stays off).
  writable_ = std::make_unique<QSocketNotifier>(socket_->socketDescriptor(), QSocketNotifier::Write);
  writable_->setEnabled(false);
  connect(writable_.get(), &QSocketNotifier::activated, this, &HttpExchange::pumpPlain);
  pumpPlain();
}

void HttpExchange::pumpPlain() {
  if (!writing_ || finished_) return;
  const int fd = int(socket_->socketDescriptor());
  auto writeError = [this](int error) {
    // The peer may have answered before it closed: the read side decides.
    writeFailed_ = true;
    writeError_ = errnoText(error);
    stopWriting();
    if (socket_->state() != QAbstractSocket::ConnectedState) fail(writeError_);
  };
  auto waitWritable = [this] { writable_->setEnabled(true); };

  while (headSent_ < head_.size()) {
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
      if (finished_) return;
    }
  } else {
    while (bodySent_ < bodyTotal_) {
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
    socket_->write(head_);
    headSent_ = head_.size();
  }
  while (bodySent_ < bodyTotal_ && socket_->bytesToWrite() < kEncryptedQueue) {
    const qint64 n = fillBuffer();
    if (n <= 0) return fail(QStringLiteral("The body ended %1 bytes early").arg(bodyTotal_ - bodySent_));
    socket_->write(buffer_.constData(), n);
    bufferAt_ = buffer_.size();
    sent(n);
    if (finished_) return;
  }
  if (bodySent_ == bodyTotal_) stopWriting();
}

qint64 HttpExchange::fillBuffer() {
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
  if (finished_) return;
  idle_.start();
  if (stream_.onMoved) stream_.onMoved();
}

void HttpExchange::onReadable() {
  if (finished_) return;
  // A kept body of known length is read straight into its place: no fresh
  // buffer per read and no copy of it (on a large answer the page faults of
  // those were most of the reading thread's time).
  if (read_ == Read::sizedBody && in_.isEmpty() && !stream_.onBody) {
    const qint64 want = std::min(bodyLeft_, socket_->bytesAvailable());
    if (want > 0) {
      const qsizetype at = result_.body.size();
      result_.body.resize(at + qsizetype(want));
      const qint64 got = std::max<qint64>(0, socket_->read(result_.body.data() + at, want));
      result_.body.resize(at + qsizetype(got));
      result_.bodyBytes += got;
      bodyLeft_ -= got;
      noteHeld();
      touch();
      if (bodyLeft_ == 0) read_ = Read::done;
    }
  }
  in_.append(socket_->readAll());
  noteHeld();
  touch();
  parse();
}

void HttpExchange::noteHeld() {
  result_.peakHeld = std::max<qint64>(result_.peakHeld, in_.size() + result_.body.size());
}

void HttpExchange::onSocketError() {
  if (finished_) return;
  if (socket_->bytesAvailable() > 0) {
    in_.append(socket_->readAll());
    noteHeld();
    parse();
    if (finished_) return;
  }
  if (read_ == Read::untilClose) {
    closeAfter_ = true;
    read_ = Read::done;
    complete();
    return;
  }
  fail(writeFailed_ ? writeError_ : socket_->errorString());
}

void HttpExchange::parse() {
  while (!finished_) {
    switch (read_) {
      case Read::sizedBody:
      case Read::chunkData: {
        // The size was checked against the cap when it was read.
        const qsizetype take = qsizetype(std::min<qint64>(bodyLeft_, in_.size()));
        deliver(in_.constData(), take);
        in_.remove(0, take);
        bodyLeft_ -= take;
        if (finished_) return;
        if (bodyLeft_ > 0) return;
        read_ = read_ == Read::sizedBody ? Read::done : Read::chunkEnd;
        continue;
      }
      case Read::untilClose: {
        if (result_.bodyBytes + in_.size() > maxBody_) return refuseTooLarge();
        const QByteArray piece = std::exchange(in_, {});
        deliver(piece.constData(), piece.size());
        return;
      }
      case Read::done:
        result_.framed = true;
        complete();
        return;
      default:
        break;
    }
    // The line-framed states: the head and the trailers share one budget each.
    const bool head = read_ == Read::statusLine || read_ == Read::headers || read_ == Read::trailers;
    const qsizetype room = head ? kMaxHeadBytes - headBytes_ : kMaxChunkLine;
    const qsizetype end = in_.indexOf('\n');
    if (end < 0 ? in_.size() >= room : end + 1 > room) {
      return refuse(head ? QStringLiteral("Answer head above %1 KiB").arg(kMaxHeadBytes / 1024)
                         : QStringLiteral("Malformed answer: a chunk line without end"));
    }
    if (end < 0) return;
    QByteArray line = in_.left(end);
    in_.remove(0, end + 1);
    if (line.endsWith('\r')) line.chop(1);
    if (head) {
      headBytes_ += end + 1;
      // The empty line that ends a head is not one of its lines; those before a status line are.
      const bool counts = !line.isEmpty() || read_ == Read::statusLine;
      if (counts && ++headLines_ > kMaxHeadLines) {
        return refuse(QStringLiteral("Answer head of more than %1 lines").arg(kMaxHeadLines));
      }
    }
    switch (read_) {
      case Read::statusLine:
        if (line.isEmpty()) continue;
        if (!parseStatusLine(line)) {
          return refuse(QStringLiteral("Malformed status line: ") + shown(line));
        }
        read_ = Read::headers;
        break;
      case Read::headers:
        if (!line.isEmpty()) {
          if (!parseHeaderLine(line)) return refuse(QStringLiteral("Malformed header line"));
          break;
        }
        headBytes_ = 0;
        headLines_ = 0;
        // Interim answers (100 Continue) are followed by the real one.
        if (result_.statusCode < 200) {
          if (++interimAnswers_ > kMaxInterimAnswers) {
            return refuse(QStringLiteral("More than %1 interim answers").arg(kMaxInterimAnswers));
          }
          read_ = Read::statusLine;
          break;
        }
        // A final answer before the whole body went: the server may not read the
        // rest, so the connection ends with this exchange.
        if (writing_) closeAfter_ = true;
        if (stream_.onHead) {
          stream_.onHead();
          if (finished_) return;
        }
        startBody();
        break;
      case Read::chunkSize: {
        // chunk-size [BWS ";" extensions]: hex digits only, no sign, no "0x".
        qsizetype at = 0;
        qint64 size = 0;
        const qint64 room = maxBody_ - result_.bodyBytes;
        while (at < line.size() && hexValue(line.at(at)) >= 0) {
          size = size * 16 + hexValue(line.at(at++));
          if (size > room) return refuseTooLarge();
        }
        const QByteArrayView rest = QByteArrayView(line).sliced(at);
        QByteArrayView extensions = rest;
        while (!extensions.isEmpty() && isSpace(extensions.front())) extensions = extensions.sliced(1);
        const bool badRest =
            !rest.isEmpty() && (extensions.isEmpty() || extensions.front() != ';' || !isFieldText(extensions));
        if (at == 0 || badRest) {
          return refuse(QStringLiteral("Malformed chunk size"));
        }
        bodyLeft_ = size;
        if (size == 0) {
          headBytes_ = 0;
          headLines_ = 0;
          read_ = Read::trailers;
        } else {
          read_ = Read::chunkData;
        }
        break;
      }
      case Read::chunkEnd:
        if (!line.isEmpty()) return refuse(QStringLiteral("Malformed chunk end"));
        read_ = Read::chunkSize;
        break;
      case Read::trailers:
        if (line.isEmpty()) {
          read_ = Read::done;
        } else if (!parseHeaderLine(line)) {
          return refuse(QStringLiteral("Malformed trailer line"));
        }
        break;
      default:
        break;
    }
  }
}

// "HTTP/1.1 200 OK": the version exactly, three digits, the reason as field text.
bool HttpExchange::parseStatusLine(const QByteArray& line) {
  if (line.size() < 12 || !(line.startsWith("HTTP/1.1 ") || line.startsWith("HTTP/1.0 "))) return false;
  const QByteArrayView code = QByteArrayView(line).sliced(9, 3);
  if (!std::all_of(code.begin(), code.end(), isDigit)) return false;
  const int status = code.toInt();
  // Nothing here asks to switch protocols.
  if (status < 100 || status > 599 || status == 101) return false;
  if (line.size() > 12 && line.at(12) != ' ') return false;
  const QByteArrayView reason = line.size() > 13 ? QByteArrayView(line).sliced(13) : QByteArrayView();
  if (!isFieldText(reason)) return false;
  result_.answerStarted = true;
  result_.statusCode = status;
  result_.reason = reason.toByteArray();
  result_.headers.clear();
  closeAfter_ = line.startsWith("HTTP/1.0");
  return true;
}

// name ":" OWS value OWS, the name a token (no space before the colon), the
// value without control bytes.
bool HttpExchange::parseHeaderLine(const QByteArray& line) {
  const qsizetype colon = line.indexOf(':');
  if (colon <= 0) return false;
  const QByteArrayView name = QByteArrayView(line).first(colon);
  const QByteArrayView value = trimmedSpace(QByteArrayView(line).sliced(colon + 1));
  if (!isToken(name) || !isFieldText(value)) return false;
  if (read_ != Read::headers) return true;
  result_.headers.append({name.toByteArray(), value.toByteArray()});
  if (name.compare("connection", Qt::CaseInsensitive) == 0) {
    for (const QByteArrayView option : listItems(value)) {
      if (option.compare("close", Qt::CaseInsensitive) == 0) closeAfter_ = true;
      if (option.compare("keep-alive", Qt::CaseInsensitive) == 0) closeAfter_ = false;
    }
  }
  return true;
}

void HttpExchange::startBody() {
  const int status = result_.statusCode;
  if (verb_ == "HEAD" || status == 204 || status == 304) {
    read_ = Read::done;
    return;
  }
  std::optional<qint64> length;
  QList<QByteArrayView> codings;
  for (const auto& [name, value] : result_.headers) {
    if (name.compare("transfer-encoding", Qt::CaseInsensitive) == 0) codings += listItems(value);
    if (name.compare("content-length", Qt::CaseInsensitive) == 0) {
      const std::optional<qint64> n = decimalBelow(value, maxBody_ + 1);
      if (!n || (length && *length != *n)) return refuse(QStringLiteral("Malformed answer: bad Content-Length"));
      length = n;
    }
  }
  if (!codings.isEmpty()) {
    // No TE was sent, so chunked is the only coding a server may use; with a
    // length beside it the framing is ambiguous.
    if (codings.size() != 1 || codings.first().compare("chunked", Qt::CaseInsensitive) != 0 || length) {
      return refuse(QStringLiteral("Malformed answer: a transfer coding other than chunked"));
    }
    read_ = Read::chunkSize;
    return;
  }
  if (!length) {
    read_ = Read::untilClose;
    closeAfter_ = true;
    return;
  }
  if (*length > maxBody_) return refuseTooLarge();
  bodyLeft_ = *length;
  // Within the cap: grown once, not by copies as it comes.
  if (!stream_.onBody) result_.body.reserve(qsizetype(bodyLeft_));
  read_ = bodyLeft_ == 0 ? Read::done : Read::sizedBody;
}

void HttpExchange::deliver(const char* data, qsizetype size) {
  if (size == 0) return;
  result_.bodyBytes += size;
  if (stream_.onBody) {
    stream_.onBody(QByteArrayView(data, size));
  } else {
    result_.body.append(data, size);
  }
}

void HttpExchange::refuseTooLarge() {
  result_.tooLarge = true;
  refuse(QStringLiteral("Answer body above %1 KiB").arg(maxBody_ / 1024));
}

void HttpExchange::complete() {
  if (finished_) return;
  result_.answered = true;
  // Bytes still queued in the TLS socket have not reached the peer.
  const auto* tls = qobject_cast<QSslSocket*>(socket_.get());
  result_.wholeBodySent = bodySent_ == bodyTotal_ && !writing_ && !writeFailed_ &&
                          (!tls || (tls->bytesToWrite() == 0 && tls->encryptedBytesToWrite() == 0));
  // An answer that came before the whole body went leaves the connection
  // in the middle of a request: it is not used again.
  result_.reusable = !closeAfter_ && !writing_ && !writeFailed_ && bodySent_ == bodyTotal_ && in_.isEmpty() &&
                     socket_->state() == QAbstractSocket::ConnectedState;
  end();
}

void HttpExchange::refuse(const QString& error) {
  result_.refused = true;
  fail(error);
}

void HttpExchange::fail(const QString& error) {
  if (finished_) return;
  result_.error = error;
  end();
}

void HttpExchange::end() {
  finished_ = true;
  idle_.stop();
  deadline_.stop();
  stopWriting();
  // Queued: the waiting caller may drop this exchange and its socket, which
  // must not happen inside the socket's own signal.
  QMetaObject::invokeMethod(this, &HttpExchange::finished, Qt::QueuedConnection);
}

}  // namespace net
