#include "features/sharing/MediaDownload.h"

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

MediaDownload::MediaDownload(QUrl url, QString path) : url_(std::move(url)), path_(std::move(path)), file_(path_) {
  // An unsaved QSaveFile is discarded when destroyed; keep it that way.
  file_.setDirectWriteFallback(false);
}

MediaDownload::~MediaDownload() {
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

void MediaDownload::onReadyRead() {
  if (!reply_ || !writeError_.isEmpty()) return;
  // Through one reused buffer, in pieces, rather than a fresh array of everything held.
  if (chunk_.isEmpty()) chunk_.resize(kChunkBytes);
  while (reply_->bytesAvailable() > 0) {
    const qint64 n = reply_->read(chunk_.data(), chunk_.size());
    if (n <= 0) break;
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
  if (reply->error() == QNetworkReply::NoError) onReadyRead();
  if (cancelled_) {
    end({Outcome::cancelled, {}});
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
