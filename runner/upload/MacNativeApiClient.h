#pragma once

#include "runner/upload/MacMultipartInitResponse.h"
#include "runner/upload/MacNativeApiError.h"

#include "timing/ClockTimer.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

class QObject;
class QThread;

namespace net {
class ConnectionPool;
}  // namespace net

namespace platform {
class SecureStore;
}

namespace runner {

class RunnerSettings;
class UnifiedLogger;

// The runner's own client of the service's multipart-upload routes, with its
// own copy of the API base URL and bearer token so that uploads go on (and
// resume at the next launch) without the app. One per process, made by the
// composition root. The base URL is kept in the runner's settings, the token
// only in the secure store (key "authToken").
//
// Threads: construction, loadStoredConfiguration() and the three
// configuration operations belong to the main thread. The accessors and the
// routes may be used from any thread with an event loop (the upload worker):
// base URL and token are read under a lock, and each thread gets its own
// network manager. The client outlives every thread that sends through it,
// and its own secure-store writes (isSavingToken()).
class MacNativeApiClient {
 public:
  static constexpr const char* kBaseUrlSettingsKey = "nativeApi.baseUrl";
  static constexpr const char* kTokenSecureStoreKey = "authToken";
  // An answer body past this ends the exchange as failed ("Decoding error:
  // Answer above ... bytes"), and so does a head past 64 KiB ("Network
  // error: Answer head above 64 KiB"); one not whole within the deadline too
  // ("Network error: Not answered within 60 s"), however steadily it trickles.
  static constexpr qint64 kMaxAnswerBytes = 4 * 1024 * 1024;
  static constexpr std::chrono::milliseconds kRequestDeadline{60000};

  // Reads the stored base URL now; the token needs loadStoredConfiguration().
  MacNativeApiClient(RunnerSettings& settings, platform::SecureStore& secureStore);
  ~MacNativeApiClient();
  MacNativeApiClient(const MacNativeApiClient&) = delete;
  MacNativeApiClient& operator=(const MacNativeApiClient&) = delete;

  // Reads the stored token from the secure store. Launch awaits it before it
  // asks isConfigured(). A token set meanwhile by configure() or
  // updateAuthToken() wins over the stored one.
  QCoro::Task<> loadStoredConfiguration();

  // Both kept in memory at once; the base URL is written to the settings and
  // the token to the secure store (in the background, in call order). A
  // failed write is logged, never reported.
  void configure(const QString& baseUrl, const QString& authToken);
  void updateAuthToken(const QString& token);
  void clearConfiguration();
  // True while secure-store writes of the configuration are still running.
  bool isSavingToken() const { return pendingTokenWrite_.has_value() || tokenWriterRunning_; }

  std::optional<QString> baseUrl() const;
  std::optional<QString> authToken() const;
  // A non-empty base URL and a token (an empty token counts).
  bool isConfigured() const;
  // Route exchanges running now, on any thread.
  int runningRequests() const { return runningRequests_.load(); }
  // The whole deadline of the exchanges that start from now (tests shorten it).
  void setRequestDeadline(std::chrono::milliseconds limit) { requestDeadline_ = limit; }

  // The routes. Each refuses an id not of the service's form (invalidId,
  // nothing sent), checks isConfigured() (notConfigured, nothing sent),
  // reads base URL and token once when it starts, and resumes on the
  // calling thread.
  QCoro::Task<MacNativeApiResult<MacMultipartInitResponse>> initializeMultipartUpload(
      QString teamId, QString folderId, QString contentType, std::optional<QString> source);
  QCoro::Task<MacNativeApiResult<QString>> getPresignedUrl(QString teamId, QString folderId, QString fileId,
                                                           QString uploadId, qint64 partNumber, QString contentType);
  // An empty optional is a success.
  QCoro::Task<std::optional<MacNativeApiError>> finalizeMultipartUpload(QString teamId, QString folderId,
                                                                        QString fileId, QString uploadId,
                                                                        QString fileName, QString contentType);
  QCoro::Task<std::optional<MacNativeApiError>> abortMultipartUpload(QString teamId, QString folderId,
                                                                     QString fileId, QString uploadId);
  QCoro::Task<std::optional<MacNativeApiError>> pulseMultipartUpload(QString teamId, QString folderId,
                                                                     QString fileId);

 private:
  // How much of a 2xx answer a route reads.
  enum class Answer { object, unread };
  // Where the routes that name a multipart upload carry its id.
  static constexpr qsizetype kUploadIdSegment = 4;

  // pathSegments: the route's fixed words first, then the ids; the one at
  // `uploadIdAt` is the object store's upload id, of a form of its own.
  QCoro::Task<MacNativeApiResult<QJsonObject>> request(QByteArray method, QStringList pathSegments,
                                                      std::optional<QJsonObject> body, Answer answer,
                                                      qsizetype uploadIdAt = -1);
  net::ConnectionPool& connectionsForCurrentThread();
  void saveBaseUrl(const std::optional<QString>& baseUrl);
  void saveToken(std::optional<QString> token);
  QCoro::Task<> writeTokens();

  RunnerSettings& settings_;
  platform::SecureStore& secureStore_;
  std::unique_ptr<UnifiedLogger> logger_;

  mutable std::mutex mutex_;  // guards the three below
  std::optional<QString> baseUrl_;
  std::optional<QString> authToken_;
  quint64 tokenGeneration_ = 0;  // bumped by every token change in memory

  std::atomic<int> runningRequests_{0};
  std::atomic<std::chrono::milliseconds> requestDeadline_{kRequestDeadline};

  std::mutex networkMutex_;
  QHash<QThread*, net::ConnectionPool*> connections_;

  // Main thread: where the deadlines' clock timers live.
  std::unique_ptr<QObject> mainContext_;
  std::map<quint64, timing::ClockTimer> deadlines_;
  std::atomic<quint64> nextDeadline_{0};

  // Main thread: the token the secure store should hold next (nullopt inside
  // means "remove"), written by one writer at a time.
  std::optional<std::optional<QString>> pendingTokenWrite_;
  bool tokenWriterRunning_ = false;
};

}  // namespace runner
