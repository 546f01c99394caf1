#pragma once

#include "services/ApiResponse.h"
#include "services/RequestFailure.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QMap>
#include <QNetworkAccessManager>
#include <QPair>
#include <QUrl>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QHttpMultiPart;
class QIODevice;
class QTcpSocket;

namespace net {
class ConnectionPool;
}  // namespace net

namespace app {

// The plain HTTP client of presigned object-storage URLs and of the upload
// fallback: no base URL, no default headers, no bearer token unless the
// caller adds one, no hooks. Bodies stream from a device (a file or a window
// of one). Redirects are answers, not followed. The answer keeps the header
// pairs as they came, so a doubled header shows.
// send() speaks HTTP/1.1 itself (HttpExchange) on connections kept open per
// host: Qt's network stack hands an upload body to its own thread 16 KiB per
// round trip, which costs more CPU than the send. Forms go through Qt.
// UI thread.
class StorageHttpClient {
 public:
  struct Answer {
    int statusCode = 0;
    QString statusMessage;
    QList<QPair<QByteArray, QByteArray>> headers;  // as received
    QByteArray body;

    // Every value of the header (names compare without case); Qt joins a
    // repeated header into one pair with ", ", so those are split again.
    QList<QByteArray> headerValues(const QByteArray& name) const;
    ApiResponse toApiResponse() const;
  };
  using Progress = std::function<void(qint64 sent, qint64 total)>;

  // Without bytes moving for this long a request gives up.
  static constexpr std::chrono::seconds kIdleTimeout{60};
  // A request also ends by a deadline, however its bytes trickle: the body at
  // this rate, and never less than the shortest deadline.
  static constexpr qint64 kFloorBytesPerSecond = 8 * 1024;
  static constexpr std::chrono::minutes kShortestDeadline{10};

  explicit StorageHttpClient(std::chrono::milliseconds idleTimeout = kIdleTimeout,
                             std::chrono::milliseconds shortestDeadline = kShortestDeadline);
  ~StorageHttpClient();
  StorageHttpClient(const StorageHttpClient&) = delete;
  StorageHttpClient& operator=(const StorageHttpClient&) = delete;

  // Sends `body` (open, kept alive by the caller until the answer). A status
  // of `failFrom` or more, or below 200, raises a RequestFailure carrying the
  // answer; no answer at all raises a RequestFailure without one.
  QCoro::Task<Answer> send(QByteArray verb, QUrl url, QMap<QByteArray, QByteArray> headers, QIODevice* body,
                           Progress onProgress, int failFrom);
  // The most answer bytes one request of send() held at once, so far.
  qint64 peakAnswerBytes() const { return peakAnswerBytes_; }
  // The same with a multipart form body (kept alive by the caller).
  QCoro::Task<Answer> sendForm(QUrl url, QMap<QByteArray, QByteArray> headers, QHttpMultiPart* form,
                               Progress onProgress, int failFrom);

 private:
  QCoro::Task<Answer> finish(QNetworkReply* reply, QByteArray verb, QUrl url, Progress onProgress, int failFrom);
  static void throwOnStatus(const Answer& answer, const QByteArray& verb, const QUrl& shown, int failFrom);
  QNetworkRequest makeRequest(const QUrl& url, const QMap<QByteArray, QByteArray>& headers) const;

  // A real-time timer, not the app clock: tests drive that clock by jumping
  // to each due timer, which must not expire a request still moving bytes.
  std::chrono::milliseconds idleTimeout_;
  std::chrono::milliseconds shortestDeadline_;
  qint64 peakAnswerBytes_ = 0;
  QNetworkAccessManager network_;
  // Idle connections by "scheme://host:port".
  std::unique_ptr<net::ConnectionPool> kept_;
};

}  // namespace app
