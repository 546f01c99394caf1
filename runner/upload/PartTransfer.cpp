/*
 * Sends a file as the body of one HTTP PUT and reports the end through finished(). start() checks
 * the route, the file and the request head; send() then runs an exchange on a pooled or new
 * connection, and onExchangeFinished() either tries once more or gives the socket back and emits.
 * The target, pool key and head are built once and serve both tries, and ended_ keeps a second end
 * from being reported.
 */
#include "runner/upload/PartTransfer.h"

#include "protocols/http/HttpRoute.h"

#include <QTcpSocket>

#include <limits>

namespace runner {
namespace {

// The whole deadline is the caller's, on its clock.
constexpr std::chrono::milliseconds kNoDeadline{std::numeric_limits<int>::max()};

}  // namespace

PartTransfer::PartTransfer(QUrl url, QString filePath, qint64 maxBody, std::chrono::milliseconds idle,
                           net::ConnectionPool& pool, QObject* parent)
    : QObject(parent), url_(std::move(url)), body_(filePath), maxBody_(maxBody), idle_(idle), pool_(pool) {}

PartTransfer::~PartTransfer() {
  // The exchange may still be running; cutting its signals first keeps it from calling into a
  // half-destroyed object.
  if (exchange_) exchange_->disconnect(this);
}

void PartTransfer::start() {
  auto failLater = [this](const QString& error) {
    result_.error = error;
    QMetaObject::invokeMethod(this, [this] {
      if (ended_) return;
      ended_ = true;
      emit finished();
    }, Qt::QueuedConnection);
  };
  const std::optional<net::Route> route = net::routeFor(url_, net::proxiesFor(url_));
  if (!route) return failLater(QStringLiteral("Not an http(s) URL"));
  if (!body_.open(QIODevice::ReadOnly)) return failLater(QStringLiteral("Cannot read the part: ") + body_.errorString());
  const std::optional<QByteArray> head = net::requestHead("PUT", url_, *route, {}, body_.size());
  if (!head) return failLater(QStringLiteral("Not a URL to send to"));
  target_ = route->target;
  key_ = route->key();
  head_ = *head;
  send(false);
}

void PartTransfer::send(bool retried) {
  std::unique_ptr<QTcpSocket> socket = pool_.take(key_);
  const bool reused = socket != nullptr;
  exchange_ = std::make_unique<net::HttpExchange>(target_, std::move(socket), "PUT", head_, &body_,
                                                  net::HttpExchange::Progress(), idle_, kNoDeadline);
  // Counted only: the store's answer to a part is its head.
  exchange_->streamBody({nullptr, [](QByteArrayView) {}, maxBody_});
  connect(exchange_.get(), &net::HttpExchange::finished, this,
          [this, reused, retried] { onExchangeFinished(reused, retried); });
  exchange_->start();
}

void PartTransfer::onExchangeFinished(bool reused, bool retried) {
  if (ended_) return;
  result_ = exchange_->result();
  // Only a reused connection that ended before any answer began is tried again, and not after a
  // timeout or a stop. The file is rewound because the first try may have read some of it.
  if (!result_.answered && reused && !retried && !result_.answerStarted && !result_.timedOut &&
      result_.error != QLatin1String("Stopped") && body_.seek(0)) {
    // This runs inside the old exchange's own signal, so it is deleted on a later turn.
    exchange_.release()->deleteLater();
    send(true);
    return;
  }
  if (result_.reusable) pool_.keep(key_, exchange_->takeSocket());
  ended_ = true;
  emit finished();
}

void PartTransfer::abort() {
  if (exchange_ && !exchange_->isFinished()) exchange_->stop();
}

QString PartTransfer::etag() const {
  for (const auto& [name, value] : result_.headers) {
    if (name.compare("etag", Qt::CaseInsensitive) == 0) return QString::fromLatin1(value).remove(QLatin1Char('"'));
  }
  return {};
}

}  // namespace runner
