#include "features/sharing/MediaDownload.h"

#include "utils/Clock.h"
#include "utils/Logger.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSaveFile>

#include <QCoroSignal>

#include <algorithm>
#include <atomic>

namespace app {

namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("MediaDownload"));
  return instance;
}

}  // namespace

struct MediaDownload::Counts {
  std::atomic<qint64> received{0};
  std::atomic<qint64> total{-1};
  // Set by the transfer when it posts a note of new bytes, cleared here when
  // the count is read: at most one note waits in the UI's queue.
  std::atomic<bool> noted{false};
};

// The reply and the file, on the download's thread. It talks to its owner
// only by posting to it, and is deleted on its own thread when that stops.
class MediaDownload::Transfer : public QObject {
 public:
  Transfer(MediaDownload* owner, std::shared_ptr<Counts> counts, QUrl url, QString path, qint64 knownSize)
      : owner_(owner),
        counts_(std::move(counts)),
        url_(std::move(url)),
        path_(std::move(path)),
        knownSize_(knownSize),
        cap_(knownSize >= 0 ? capFor(knownSize) : kMaxUnknownBytes) {}

  ~Transfer() override {
    if (reply_) {
      reply_->disconnect(this);
      reply_->abort();
    }
    if (file_ && !committed_) file_->cancelWriting();
  }

  void start() {
    file_ = new QSaveFile(path_, this);
    // An unsaved QSaveFile is discarded when destroyed; keep it that way.
    file_->setDirectWriteFallback(false);
    // Unbuffered: the chunks are large already, and the device's own buffer tripled the cost of each write.
    if (!file_->open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
      post({Outcome::failed, QStringLiteral("Could not write %1: %2").arg(path_, file_->errorString())});
      return;
    }
    if (cancelled_) {
      post({Outcome::cancelled, {}});
      return;
    }
    network_ = new QNetworkAccessManager(this);
    QNetworkRequest request(url_);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(kIdleTimeoutMs);
    reply_ = network_->get(request);
    reply_->setReadBufferSize(kReadBufferBytes);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &Transfer::onMetaData);
    connect(reply_, &QNetworkReply::readyRead, this, &Transfer::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &Transfer::onFinished);
  }

  // Ends the transfer as cancelled (no limit text) or failed by a limit.
  void stop(const QString& limitError) {
    if (limitError.isEmpty()) {
      cancelled_ = true;
    } else if (limitError_.isEmpty()) {
      limitError_ = limitError;
    }
    if (reply_) reply_->abort();
  }

 private:
  void onMetaData() {
    if (!reply_ || !limitError_.isEmpty()) return;
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    if (!length.isValid()) return;
    const qint64 announced = length.toLongLong();
    if (announced > cap_) {
      limitError_ = QStringLiteral("The server announced %1 bytes for a file of %2").arg(announced).arg(knownSize_);
      reply_->abort();
      return;
    }
    // The body stops at its announced length, and its deadline follows it.
    cap_ = announced;
    counts_->total.store(announced);
    QMetaObject::invokeMethod(owner_, [owner = owner_, announced] { owner->onAnnounced(announced); },
                              Qt::QueuedConnection);
  }

  void onReadyRead() {
    if (!reply_ || !writeError_.isEmpty() || !limitError_.isEmpty()) return;
    // Through one reused buffer, in pieces, rather than a fresh array of everything held.
    if (chunk_.isEmpty()) chunk_.resize(kChunkBytes);
    const qint64 before = written_;
    while (reply_->bytesAvailable() > 0) {
      const qint64 n = reply_->read(chunk_.data(), chunk_.size());
      if (n <= 0) break;
      written_ += n;
      if (written_ > cap_) {
        limitError_ = QStringLiteral("The download is larger than %1 bytes").arg(cap_);
        reply_->abort();
        return;
      }
      for (qint64 at = 0; at < n; at += kWriteBytes) {
        const qint64 piece = std::min(kWriteBytes, n - at);
        if (file_->write(chunk_.constData() + at, piece) != piece) {
          writeError_ = QStringLiteral("Could not write %1: %2").arg(path_, file_->errorString());
          reply_->abort();
          return;
        }
      }
    }
    if (written_ == before) return;
    counts_->received.store(written_);
    if (!counts_->noted.exchange(true)) {
      QMetaObject::invokeMethod(owner_, [owner = owner_] { owner->onProgressNoted(); }, Qt::QueuedConnection);
    }
  }

  void onFinished() {
    QNetworkReply* reply = reply_;
    if (!reply) return;
    if (reply->error() == QNetworkReply::NoError) onReadyRead();
    Result result;
    if (cancelled_) {
      result = {Outcome::cancelled, {}};
    } else if (!limitError_.isEmpty()) {
      result = {Outcome::failed, limitError_};
    } else if (!writeError_.isEmpty()) {
      result = {Outcome::failed, writeError_};
    } else if (reply->error() != QNetworkReply::NoError) {
      result = {Outcome::failed, reply->errorString()};
    } else if (!file_->commit()) {
      result = {Outcome::failed, QStringLiteral("Could not write %1: %2").arg(path_, file_->errorString())};
    } else {
      committed_ = true;
      result = {Outcome::saved, {}};
    }
    if (!committed_) file_->cancelWriting();
    reply_ = nullptr;
    reply->deleteLater();
    post(result);
  }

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
  QNetworkAccessManager* network_ = nullptr;
  QSaveFile* file_ = nullptr;
  QPointer<QNetworkReply> reply_;
  QByteArray chunk_;
  qint64 written_ = 0;
  QString writeError_;
  QString limitError_;
  bool cancelled_ = false;
  bool committed_ = false;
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
  const Result result = co_await qCoro(this, &MediaDownload::ended);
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
  if (since < 0 || since >= kProgressInterval.count()) {
    emitProgress();
    return;
  }
  QPointer<MediaDownload> self(this);
  progressDue_ = Clock::current().singleShot(kProgressInterval - std::chrono::milliseconds(since), [self] {
    if (self && !self->done_) self->emitProgress();
  });
}

void MediaDownload::emitProgress() {
  progressDue_.cancel();
  // Cleared before the read: bytes counted after it post a new note.
  counts_->noted.store(false);
  lastProgressAt_ = Clock::current().now();
  emit progress(counts_->received.load(), counts_->total.load());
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
