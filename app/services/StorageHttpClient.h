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

class QHttpMultiPart;
class QIODevice;

namespace app {

// The plain HTTP client of presigned object-storage URLs and of the upload
// fallback: no base URL, no default headers, no bearer token unless the
// caller adds one, no hooks. Bodies stream from a device (a file or a window
// of one). Redirects are answers, not followed. The answer keeps the header
// pairs as they came, so a doubled header shows.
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

  StorageHttpClient() = default;
  StorageHttpClient(const StorageHttpClient&) = delete;
  StorageHttpClient& operator=(const StorageHttpClient&) = delete;

  // Sends `body` (open, kept alive by the caller until the answer). A status
  // of `failFrom` or more, or below 200, raises a RequestFailure carrying the
  // answer; no answer at all raises a RequestFailure without one.
  QCoro::Task<Answer> send(QByteArray verb, QUrl url, QMap<QByteArray, QByteArray> headers, QIODevice* body,
                           Progress onProgress, int failFrom);
  // The same with a multipart form body (kept alive by the caller).
  QCoro::Task<Answer> sendForm(QUrl url, QMap<QByteArray, QByteArray> headers, QHttpMultiPart* form,
                               Progress onProgress, int failFrom);

 private:
  QCoro::Task<Answer> finish(QNetworkReply* reply, QByteArray verb, QUrl url, Progress onProgress, int failFrom);
  static QNetworkRequest makeRequest(const QUrl& url, const QMap<QByteArray, QByteArray>& headers);

  QNetworkAccessManager network_;
};

}  // namespace app
