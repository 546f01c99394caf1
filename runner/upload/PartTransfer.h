#pragma once

#include "protocols/http/HttpExchange.h"

#include <QFile>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

namespace net {
class ConnectionPool;
}  // namespace net

namespace runner {

// One part's PUT to its presigned URL, by our own HTTP/1.1 exchange: the body
// streams from the part's file, and the answer is read where its bytes
// arrive, its head within net::HttpExchange::kMaxHeadBytes and its body
// counted (never kept) up to `maxBody`. No byte moving for `idle` ends it;
// the whole deadline is the caller's (abort()). A kept connection of `pool`
// that the store closed meanwhile is replaced once, unnoticed.
// One thread: the one it was made on.
class PartTransfer : public QObject {
  Q_OBJECT

 public:
  PartTransfer(QUrl url, QString filePath, qint64 maxBody, std::chrono::milliseconds idle, net::ConnectionPool& pool,
               QObject* parent = nullptr);
  ~PartTransfer() override;

  // finished() follows, never from start() itself.
  void start();
  // Ends it at once; finished() still follows.
  void abort();

  // After finished().
  const net::HttpExchange::Result& result() const { return result_; }
  // The answer's ETag without its quotes; empty when it has none.
  QString etag() const;

 signals:
  void finished();

 private:
  void send(bool retried);
  void onExchangeFinished(bool reused, bool retried);

  QUrl url_;
  QFile body_;
  qint64 maxBody_;
  std::chrono::milliseconds idle_;
  net::ConnectionPool& pool_;
  QString key_;
  QByteArray head_;
  net::HttpExchange::Target target_;
  std::unique_ptr<net::HttpExchange> exchange_;
  net::HttpExchange::Result result_;
  bool ended_ = false;
};

}  // namespace runner
