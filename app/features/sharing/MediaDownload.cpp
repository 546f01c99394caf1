#include "features/sharing/MediaDownload.h"

#include "utils/Clock.h"
#include "utils/Logger.h"

#include "protocols/http/HttpExchange.h"
#include "protocols/http/HttpRoute.h"

#include <QFileInfo>
#include <QPointer>
#include <QRandomGenerator>

#include <QCoroSignal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("MediaDownload"));
  return instance;
}

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The file being downloaded: written under a hidden name beside the path
// and renamed over it only when whole, so a failed or cancelled download
// leaves neither a partial file nor a damaged one it was to replace.
// A new file is not flushed to the disk before it is reported saved (the
// flush waited for the disk's own pace, 0.3-0.5 s per 500 MB here, as long
// as half the download); a file that replaces one the user had is, so that
// a crash right after cannot leave the user with neither.
class PartFile {
 public:
  explicit PartFile(const QString& path) {
    const QFileInfo info(path);
    target_ = info.isSymLink() ? info.symLinkTarget() : info.absoluteFilePath();
  }
  ~PartFile() { discard(); }
  PartFile(const PartFile&) = delete;
  PartFile& operator=(const PartFile&) = delete;

  bool open() {
    const QFileInfo target(target_);
    // Cut so that the hidden name stays within a file name's 255 bytes.
    const QByteArray stem =
        QFile::encodeName(target.absolutePath()) + "/." + QFile::encodeName(target.fileName()).left(200);
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
      part_ =
          stem + '.' + QByteArray::number(QRandomGenerator::global()->generate64() & 0xffffffffffffULL, 36) + ".part";
      // 0666: the mode a new file has, less the user's umask.
      fd_ = ::open(part_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) return fail(errno);
    return true;
  }

  // Room for the announced length, taken at once so that a full disk fails
  // the start and not the end; a file system without it goes on.
  bool reserve(qint64 bytes) {
    if (bytes <= 0 || ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, off_t(bytes)) == 0) return true;
    if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG) return fail(errno);
    return true;
  }

  bool write(const char* data, qint64 size) {
    while (size > 0) {
      const ssize_t n = ::write(fd_, data, size_t(size));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return fail(n < 0 ? errno : ENOSPC);
      data += n;
      size -= n;
    }
    return true;
  }

  bool commit() {
    struct stat existing {};
    if (::stat(QFile::encodeName(target_).constData(), &existing) == 0) {
      if (!S_ISREG(existing.st_mode)) return fail(EISDIR);
      if (::fchmod(fd_, existing.st_mode & 0777) != 0 || ::fdatasync(fd_) != 0) return fail(errno);
    }
    const int closed = ::close(std::exchange(fd_, -1));
    if (closed != 0 && errno != EINTR) return fail(errno);
    if (::rename(part_.constData(), QFile::encodeName(target_).constData()) != 0) return fail(errno);
    part_.clear();
    return true;
  }

  void discard() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (!part_.isEmpty()) ::unlink(part_.constData());
    part_.clear();
  }

  QString errorString() const { return error_; }

 private:
  bool fail(int error) {
    error_ = errnoText(error);
    return false;
  }

  QString target_;
  QByteArray part_;  // the hidden name, until renamed or removed
  int fd_ = -1;
  QString error_;
};

}  // namespace

struct MediaDownload::Counts {
  std::atomic<qint64> received{0};
  std::atomic<qint64> total{-1};
  // Set by the transfer when it posts a note of new bytes; it stays set while
  // the owner reads the count once a frame, and is cleared when a frame
  // passed without new bytes: at most one note waits in the UI's queue, and
  // a steady stream wakes the UI once a frame, not twice.
  std::atomic<bool> noted{false};
};

// The exchange and the file, on the download's thread. It talks to its
// owner only by posting to it, and is deleted on its own thread when that
// stops. The body goes from the socket's buffer to the file in one copy:
// Qt's network stack read it on a thread of its own and handed it over
// through a buffer of the reply's, which cost a core's worth of copying and
// wake-ups and, under load, fell to half of curl's speed.
class MediaDownload::Transfer : public QObject {
 public:
  Transfer(MediaDownload* owner, std::shared_ptr<Counts> counts, QUrl url, QString path, qint64 knownSize)
      : owner_(owner),
        counts_(std::move(counts)),
        url_(std::move(url)),
        path_(std::move(path)),
        knownSize_(knownSize),
        cap_(knownSize >= 0 ? capFor(knownSize) : kMaxUnknownBytes) {}

  ~Transfer() override { dropExchange(); }

  void start() {
    file_ = std::make_unique<PartFile>(path_);
    if (!file_->open()) {
      post({Outcome::failed, writeErrorText()});
      return;
    }
    if (cancelled_) {
      post({Outcome::cancelled, {}});
      return;
    }
    request(url_);
  }

  // Ends the transfer as cancelled (no limit text) or failed by a limit.
  void stop(const QString& limitError) {
    if (limitError.isEmpty()) {
      cancelled_ = true;
    } else if (limitError_.isEmpty()) {
      limitError_ = limitError;
    }
    if (exchange_) exchange_->stop();
  }

 private:
  // A redirect is followed up to this many times, never from https to http.
  static constexpr int kMaxRedirects = 10;

  void request(const QUrl& url) {
    const std::optional<net::Route> route = net::routeFor(url, net::proxiesFor(url));
    const std::optional<QByteArray> head =
        route ? net::requestHead("GET", url, *route, {}, 0) : std::optional<QByteArray>();
    if (!route || !head) {
      post({Outcome::failed, QStringLiteral("Cannot download %1").arg(url.toString(QUrl::RemoveUserInfo))});
      return;
    }
    current_ = url;
    status_ = 0;
    redirect_.clear();
    announced_ = -1;
    chunked_ = false;
    // The whole deadline is the owner's; this one only ends a silent connection.
    exchange_ = new net::HttpExchange(route->target, nullptr, "GET", *head, nullptr, {},
                                      std::chrono::milliseconds(kIdleTimeoutMs),
                                      std::chrono::milliseconds(std::numeric_limits<int>::max()));
    exchange_->setParent(this);
    exchange_->streamBody({[this] { onHead(); }, [this](QByteArrayView piece) { onBody(piece); }, cap_, {}});
    connect(exchange_, &net::HttpExchange::finished, this, &Transfer::onFinished);
    exchange_->start();
  }

  void onHead() {
    const net::HttpExchange::Result& result = exchange_->result();
    status_ = result.statusCode;
    const QMap<QByteArray, QByteArray> headers = net::joinedHeaders(result.headers);
    if (status_ >= 300 && status_ <= 399 && headers.contains("location")) {
      redirect_ = current_.resolved(QUrl::fromEncoded(headers.value("location")));
      exchange_->stop();
      return;
    }
    if (status_ < 200 || status_ > 299) {
      const QString reason = QString::fromLatin1(result.reason);
      limitError_ = QStringLiteral("Error transferring %1 - server replied: %2")
                        .arg(current_.toString(QUrl::RemoveUserInfo), reason.isEmpty() ? QString::number(status_) : reason);
      exchange_->stop();
      return;
    }
    chunked_ = headers.value("transfer-encoding").toLower().contains("chunked");
    bool known = false;
    const qint64 announced = chunked_ ? -1 : headers.value("content-length").trimmed().toLongLong(&known);
    if (!known || announced < 0) return;
    if (announced > cap_) {
      limitError_ = QStringLiteral("The server announced %1 bytes for a file of %2").arg(announced).arg(knownSize_);
      exchange_->stop();
      return;
    }
    // The body stops at its announced length, and its deadline follows it.
    announced_ = announced;
    cap_ = announced;
    exchange_->setMaxBody(announced);
    counts_->total.store(announced);
    if (!file_->reserve(announced)) {
      writeError_ = writeErrorText();
      exchange_->stop();
      return;
    }
    QMetaObject::invokeMethod(owner_, [owner = owner_, announced] { owner->onAnnounced(announced); },
                              Qt::QueuedConnection);
  }

  void onBody(QByteArrayView piece) {
    // Only a 2xx answer's body is the file (a redirect's or an error's is not).
    if (status_ < 200 || status_ > 299 || redirect_.isValid()) return;
    if (!writeError_.isEmpty() || !limitError_.isEmpty() || cancelled_) return;
    if (written_ + piece.size() > cap_) {
      limitError_ = QStringLiteral("The download is larger than %1 bytes").arg(cap_);
      exchange_->stop();
      return;
    }
    for (qsizetype at = 0; at < piece.size(); at += kWriteBytes) {
      const qint64 n = std::min<qint64>(kWriteBytes, piece.size() - at);
      if (!file_->write(piece.data() + at, n)) {
        writeError_ = writeErrorText();
        exchange_->stop();
        return;
      }
    }
    written_ += piece.size();
    counts_->received.store(written_);
    if (!counts_->noted.exchange(true)) {
      QMetaObject::invokeMethod(owner_, [owner = owner_] { owner->onProgressNoted(); }, Qt::QueuedConnection);
    }
  }

  void onFinished() {
    if (!exchange_) return;
    const net::HttpExchange::Result result = exchange_->result();
    dropExchange();
    if (!cancelled_ && limitError_.isEmpty() && writeError_.isEmpty() && redirect_.isValid()) {
      const QUrl next = redirect_;
      if (++redirects_ > kMaxRedirects) {
        limitError_ = QStringLiteral("Too many redirects");
      } else if (!net::mayFollowRedirect(current_, next)) {
        limitError_ = next.scheme() == QLatin1String("http")
                          ? QStringLiteral("Insecure redirect")
                          : QStringLiteral("Cannot download %1").arg(next.toString(QUrl::RemoveUserInfo));
      } else {
        request(next);
        return;
      }
    }
    // Without a length or chunks the body ends by the close, as HTTP/1.1 has it.
    const bool whole = result.answered && (result.framed || (announced_ < 0 && !chunked_));
    Result ended;
    if (cancelled_) {
      ended = {Outcome::cancelled, {}};
    } else if (!limitError_.isEmpty()) {
      ended = {Outcome::failed, limitError_};
    } else if (!writeError_.isEmpty()) {
      ended = {Outcome::failed, writeError_};
    } else if (result.tooLarge) {
      ended = {Outcome::failed, QStringLiteral("The download is larger than %1 bytes").arg(cap_)};
    } else if (result.timedOut) {
      ended = {Outcome::failed, QStringLiteral("No data for %1 s").arg(kIdleTimeoutMs / 1000)};
    } else if (!whole) {
      ended = {Outcome::failed, result.error.isEmpty() ? QStringLiteral("The download was cut off after %1 bytes").arg(written_)
                                                       : result.error};
    } else if (!file_->commit()) {
      ended = {Outcome::failed, writeErrorText()};
    } else {
      ended = {Outcome::saved, {}};
    }
    file_->discard();
    post(ended);
  }

  void dropExchange() {
    if (!exchange_) return;
    net::HttpExchange* exchange = exchange_;
    exchange_ = nullptr;
    exchange->disconnect(this);
    exchange->stop();
    exchange->deleteLater();
  }

  QString writeErrorText() const { return QStringLiteral("Could not write %1: %2").arg(path_, file_->errorString()); }

  void post(const Result& result) {
    QMetaObject::invokeMethod(owner_, [owner = owner_, result] { owner->onTransferEnded(result); },
                              Qt::QueuedConnection);
  }

  MediaDownload* owner_;  // posted to only; it outlives this object's thread
  std::shared_ptr<Counts> counts_;
  QUrl url_;
  QString path_;
  qint64 knownSize_;
  qint64 cap_;
  std::unique_ptr<PartFile> file_;  // discarded, when not committed, with this object
  net::HttpExchange* exchange_ = nullptr;  // a child of this object
  QUrl current_;
  QUrl redirect_;
  int redirects_ = 0;
  int status_ = 0;
  qint64 announced_ = -1;
  bool chunked_ = false;
  qint64 written_ = 0;
  QString writeError_;
  QString limitError_;
  bool cancelled_ = false;
};

MediaDownload::MediaDownload(QUrl url, QString path, qint64 knownSize)
    : url_(std::move(url)), path_(std::move(path)), knownSize_(knownSize), counts_(std::make_shared<Counts>()) {
  thread_.setObjectName(QStringLiteral("MediaDownload"));
}

MediaDownload::~MediaDownload() {
  deadline_.cancel();
  progressDue_.cancel();
  // The transfer goes with its thread's end (aborting a reply still out and
  // discarding an uncommitted file); nothing it posted outlives this object.
  thread_.quit();
  thread_.wait();
}

QCoro::Task<MediaDownload::Result> MediaDownload::run() {
  transfer_ = new Transfer(this, counts_, url_, path_, knownSize_);
  transfer_->moveToThread(&thread_);
  connect(&thread_, &QThread::finished, transfer_, &QObject::deleteLater);
  thread_.start();
  startedAt_ = Clock::current().now();
  armDeadline(knownSize_);
  Transfer* transfer = transfer_;
  const bool cancelled = cancelled_;
  QMetaObject::invokeMethod(
      transfer_,
      [transfer, cancelled] {
        if (cancelled) transfer->stop({});
        transfer->start();
      },
      Qt::QueuedConnection);
  auto endedSignal = qCoro(this, &MediaDownload::ended);
  const Result result = co_await endedSignal;
  co_return result;
}

void MediaDownload::cancel() {
  if (cancelled_ || done_) return;
  cancelled_ = true;
  logger().info(QStringLiteral("User cancelled download"));
  if (transfer_) stopTransfer({});
}

void MediaDownload::stopTransfer(const QString& limitError) {
  Transfer* transfer = transfer_;
  QMetaObject::invokeMethod(transfer_, [transfer, limitError] { transfer->stop(limitError); }, Qt::QueuedConnection);
}

void MediaDownload::armDeadline(qint64 expectedBytes) {
  using namespace std::chrono;
  const milliseconds whole =
      expectedBytes < 0 ? milliseconds(kUnknownSizeDeadline)
                        : std::max<milliseconds>(kShortestDeadline, seconds(expectedBytes / kFloorBytesPerSecond));
  const milliseconds spent(std::max<qint64>(0, startedAt_.msecsTo(Clock::current().now())));
  QPointer<MediaDownload> self(this);
  deadline_ = Clock::current().singleShot(whole - spent, [self, whole] {
    if (!self || self->done_) return;
    self->stopTransfer(QStringLiteral("The download was not done within %1 s").arg(duration_cast<seconds>(whole).count()));
  });
}

void MediaDownload::onAnnounced(qint64 length) {
  if (!done_ && knownSize_ < 0) armDeadline(length);
}

void MediaDownload::onProgressNoted() {
  if (done_ || progressDue_.isActive()) return;
  const QDateTime now = Clock::current().now();
  const qint64 since = lastProgressAt_.isValid() ? lastProgressAt_.msecsTo(now) : kProgressInterval.count();
  if (since < 0 || since >= kProgressInterval.count()) emitProgress();
  QPointer<MediaDownload> self(this);
  progressDue_ = Clock::current().repeating(kProgressInterval, [self] {
    if (self && !self->done_) self->onFrame();
  });
}

void MediaDownload::onFrame() {
  if (counts_->received.load() != shownReceived_) {
    emitProgress();
    return;
  }
  // A frame without new bytes: the next bytes post a note again. Bytes
  // counted just before the clear posted none, so they are looked for after it.
  counts_->noted.store(false);
  if (counts_->received.load() == shownReceived_ || counts_->noted.exchange(true)) progressDue_.cancel();
}

void MediaDownload::emitProgress() {
  lastProgressAt_ = Clock::current().now();
  shownReceived_ = counts_->received.load();
  emit progress(shownReceived_, counts_->total.load());
}

void MediaDownload::onTransferEnded(const Result& result) {
  deadline_.cancel();
  if (done_) return;
  if (result.outcome == Outcome::saved) emitProgress();
  progressDue_.cancel();
  thread_.quit();
  end(result);
}

void MediaDownload::end(Result result) {
  if (done_) return;
  done_ = true;
  result_ = result;
  emit ended(result_);
}

}  // namespace app
