/*
 * Counts a reply's bytes at each readyRead and aborts the reply once the count would pass the cap;
 * takeBody() fetches what is left and gives the body away once.
 */
#include "runner/upload/BoundedAnswer.h"

#include <QNetworkReply>

#include <algorithm>

namespace runner {
namespace {

// Qt's own buffer of a reply: what it reads ahead of us at most.
constexpr qint64 kReadBufferBytes = 64 * 1024;

}  // namespace

BoundedAnswer::BoundedAnswer(QNetworkReply* reply, qint64 cap, bool keep)
    : QObject(reply), reply_(reply), cap_(cap), keep_(keep) {
  // One byte above a small cap still fits the buffer, enough to show the overrun.
  reply_->setReadBufferSize(std::min(kReadBufferBytes, cap_ + 1));
  connect(reply_, &QNetworkReply::readyRead, this, &BoundedAnswer::read);
}

void BoundedAnswer::read() {
  if (overCap_) return;
  const qint64 available = reply_->bytesAvailable();
  if (received_ + available > cap_) {
    // Set before abort(), which emits finished() at once: a handler calling takeBody() must
    // already see it.
    overCap_ = true;
    reply_->abort();
    return;
  }
  received_ += available;
  const QByteArray bytes = reply_->read(available);
  if (keep_) body_ += bytes;
}

QByteArray BoundedAnswer::takeBody() {
  read();
  if (overCap_) return {};
  return std::exchange(body_, {});
}

}  // namespace runner
