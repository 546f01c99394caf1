#include "features/sharing/MediaDownload.h"

#include "utils/Clock.h"
#include "utils/Logger.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <QCoroSignal>

namespace app {

namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("MediaDownload"));
  return instance;
}

}  // namespace

MediaDownload::MediaDownload(QUrl url, QString path, qint64 knownSize)
    : url_(std::move(url)), path_(std::move(path)), file_(path_), knownSize_(knownSize) {
  if (knownSize_ >= 0) cap_ = capFor(knownSize_);
  // An unsaved QSaveFile is discarded when destroyed; keep it that way.
  file_.setDirectWriteFallback(false);
}

MediaDownload::~MediaDownload() {
  deadline_.cancel();
  if (reply_) {
    reply_->disconnect(this);
    reply_->abort();
  }
  if (!done_) file_.cancelWriting();
}

QCoro::Task<MediaDownload::Result> MediaDownload::run() {
  QPointer<MediaDownload> self(this);
  // Unbuffered: the chunks are large already, and the device's own buffer tripled the cost of each write.
  if (!file_.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
    end({Outcome::failed, QStringLiteral("Could not write %1: %2").arg(path_, file_.errorString())});
    co_return result_;
  }
  QNetworkRequest request(url_);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  request.setTransferTimeout(kIdleTimeoutMs);
  reply_ = network_.get(request);
  reply_->setReadBufferSize(kReadBufferBytes);
  startedAt_ = Clock::current().now();
  armDeadline(knownSize_);
  connect(reply_, &QNetworkReply::metaDataChanged, this, &MediaDownload::onMetaData);
  connect(reply_, &QNetworkReply::readyRead, this, &MediaDownload::onReadyRead);
  connect(reply_, &QNetworkReply::downloadProgress, this, &MediaDownload::progress);
  connect(reply_, &QNetworkReply::finished, this, &MediaDownload::onFinished);
  if (cancelled_) reply_->abort();
  const Result result = co_await qCoro(this, &MediaDownload::ended);
  co_return result;
}

void MediaDownload::cancel() {
  if (cancelled_ || done_) return;
  cancelled_ = true;
  logger().info(QStringLiteral("User cancelled download"));
  if (reply_) reply_->abort();
}

void MediaDownload::armDeadline(qint64 expectedBytes) {
  using namespace std::chrono;
  const milliseconds whole =
      expectedBytes < 0 ? milliseconds(kUnknownSizeDeadline)
                        : std::max<milliseconds>(kShortestDeadline, seconds(expectedBytes / kFloorBytesPerSecond));
  const milliseconds spent(std::max<qint64>(0, startedAt_.msecsTo(Clock::current().now())));
  QPointer<MediaDownload> self(this);
  deadline_ = Clock::current().singleShot(whole - spent, [self, whole] {
    if (!self || !self->reply_ || self->done_) return;
    self->limitError_ = QStringLiteral("The download was not done within %1 s").arg(duration_cast<seconds>(whole).count());
    self->reply_->abort();
  });
}

void MediaDownload::onMetaData() {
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
  if (knownSize_ < 0) armDeadline(announced);
}

void MediaDownload::onReadyRead() {
  if (!reply_ || !writeError_.isEmpty() || !limitError_.isEmpty()) return;
  // Through one reused buffer, in pieces, rather than a fresh array of everything held.
  if (chunk_.isEmpty()) chunk_.resize(kChunkBytes);
  while (reply_->bytesAvailable() > 0) {
    const qint64 n = reply_->read(chunk_.data(), chunk_.size());
    if (n <= 0) break;
    written_ += n;
    if (written_ > cap_) {
      limitError_ = QStringLiteral("The download is larger than %1 bytes").arg(cap_);
      reply_->abort();
      return;
    }
    if (file_.write(chunk_.constData(), n) != n) {
      writeError_ = QStringLiteral("Could not write %1: %2").arg(path_, file_.errorString());
      reply_->abort();
      return;
    }
  }
}

void MediaDownload::onFinished() {
  QNetworkReply* reply = reply_;
  if (!reply) return;
  reply->deleteLater();
  deadline_.cancel();
  if (reply->error() == QNetworkReply::NoError) onReadyRead();
  if (cancelled_) {
    end({Outcome::cancelled, {}});
  } else if (!limitError_.isEmpty()) {
    end({Outcome::failed, limitError_});
  } else if (!writeError_.isEmpty()) {
    end({Outcome::failed, writeError_});
  } else if (reply->error() != QNetworkReply::NoError) {
    end({Outcome::failed, reply->errorString()});
  } else if (!file_.commit()) {
    end({Outcome::failed, QStringLiteral("Could not write %1: %2").arg(path_, file_.errorString())});
  } else {
    end({Outcome::saved, {}});
  }
  reply_ = nullptr;
}

void MediaDownload::end(Result result) {
  if (done_) return;
  if (result.outcome != Outcome::saved) file_.cancelWriting();
  done_ = true;
  result_ = result;
  emit ended(result_);
}

}  // namespace app
