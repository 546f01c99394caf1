/*
 * Sends JSON requests with a bearer token and keeps the base URL and token they need. The
 * configuration lives in memory under mutex_; a change is mirrored to the settings at once and to
 * the secure store by a coroutine that handles one token at a time. The multipart calls build a
 * path, await request() and, where they need the answer, check its fields. request() uses a
 * connection pool of the calling thread, while its deadline timer belongs to mainContext_; the two
 * sides meet in a shared Expiry.
 */
#include "runner/upload/MacNativeApiClient.h"

#include "runner/support/RunnerLog.h"
#include "runner/support/RunnerSettings.h"
#include "runner/upload/ServiceId.h"

#include "platform/secure_store/SecureStore.h"
#include "protocols/http/HttpExchange.h"
#include "protocols/http/HttpRoute.h"
#include "timing/Clock.h"

#include <QBuffer>
#include <QCoroSignal>
#include <QJsonArray>
#include <QJsonDocument>
#include <QStringDecoder>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <limits>

namespace runner {
namespace {

// No byte moving for this long ends an exchange (a timer of its own thread).
constexpr std::chrono::milliseconds kIdleTimeout{60000};
// The whole deadline is ours, on the clock seam.
constexpr std::chrono::milliseconds kNoExchangeDeadline{std::numeric_limits<int>::max()};

// What the main thread's deadline timer and the exchange's thread share: the
// timer stops the exchange while it runs, under the lock.
struct Expiry {
  std::mutex mutex;
  // Set only while an exchange may be stopped; null before it is registered and again before it is
  // destroyed.
  net::HttpExchange* exchange = nullptr;
  // Once true it stays true, so it also reaches a request that is between two attempts.
  bool late = false;
};

// Counts an exchange while it runs.
class Running {
 public:
  // Counting down in the destructor covers every co_return of the coroutine that holds this
  // object.
  explicit Running(std::atomic<int>& count) : count_(count) { ++count_; }
  ~Running() { --count_; }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  std::atomic<int>& count_;
};

std::optional<QString> utf8OrNothing(const QByteArray& bytes) {
  // Stateless makes a sequence cut off at the end of the bytes an error, instead of keeping it for
  // a next call.
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decoder.decode(bytes);
  if (decoder.hasError()) return std::nullopt;
  return text;
}

}  // namespace

MacNativeApiClient::MacNativeApiClient(RunnerSettings& settings, platform::SecureStore& secureStore)
    : settings_(settings),
      secureStore_(secureStore),
      logger_(std::make_unique<UnifiedLogger>(QString::fromLatin1(kRunnerLogSubsystem),
                                              QStringLiteral("MacNativeApiClient"))),
      mainContext_(std::make_unique<QObject>()) {
  // Only the base URL is read here; the token has to be awaited and comes with
  // loadStoredConfiguration().
  const QString key = QString::fromLatin1(kBaseUrlSettingsKey);
  baseUrl_ = settings_.string(key);
  // An entry of another kind reads as missing, so contains() is asked as well: a wrong entry is
  // logged, an absent one is not.
  if (!baseUrl_ && settings_.contains(key)) {
    logger_->error(QStringLiteral("Failed to load API config: %1").arg(QStringLiteral("baseUrl is not a text")));
  }
}

MacNativeApiClient::~MacNativeApiClient() {
  std::lock_guard lock(networkMutex_);
  // The threads that sent through the client have ended by now; their
  // connections were closed then, only the main thread's (if any) are left.
  for (net::ConnectionPool* pool : std::as_const(connections_)) delete pool;
}

QCoro::Task<> MacNativeApiClient::loadStoredConfiguration() {
  quint64 generation;
  {
    std::lock_guard lock(mutex_);
    // The generation counts token changes. If it is 3 here and 4 after the wait, the token was set
    // or cleared meanwhile, and the stored value is dropped.
    generation = tokenGeneration_;
  }
  // mutex_ is released before the wait, because other calls may run on this thread until the store
  // answers, and they take the same lock.
  auto readCall = secureStore_.read(QString::fromLatin1(kTokenSecureStoreKey));
  const platform::SecureStore::Result stored = co_await readCall;
  if (stored.status == platform::SecureStore::Status::unavailable) {
    logger_->error(QStringLiteral("Failed to load API config: %1").arg(stored.error));
  }
  bool loaded = false;
  {
    std::lock_guard lock(mutex_);
    // A token handed over while the store was read is newer than the stored one.
    if (generation == tokenGeneration_ && stored.status == platform::SecureStore::Status::ok) {
      authToken_ = stored.value;
    }
    // This looks at the base URL alone; the token can still be missing, which isConfigured()
    // tells.
    loaded = baseUrl_.has_value() && !baseUrl_->isEmpty();
  }
  if (loaded) logger_->info(QStringLiteral("API config loaded from the runner's settings"));
}

void MacNativeApiClient::configure(const QString& baseUrl, const QString& authToken) {
  {
    // Both values change under one lock, so a request on another thread never pairs the old base
    // URL with the new token. The saving waits until the lock is released.
    std::lock_guard lock(mutex_);
    baseUrl_ = baseUrl;
    authToken_ = authToken;
    ++tokenGeneration_;
  }
  saveBaseUrl(baseUrl);
  saveToken(authToken);
  logger_->info(QStringLiteral("API client configured with base URL: %1").arg(baseUrl));
}

void MacNativeApiClient::updateAuthToken(const QString& token) {
  std::optional<QString> baseUrl;
  {
    std::lock_guard lock(mutex_);
    authToken_ = token;
    ++tokenGeneration_;
    // Copied under the lock, because saveBaseUrl() runs after it is released. Without a base URL
    // that call removes the entry.
    baseUrl = baseUrl_;
  }
  saveBaseUrl(baseUrl);
  saveToken(token);
  logger_->debug(QStringLiteral("Auth token updated"));
}

void MacNativeApiClient::clearConfiguration() {
  {
    std::lock_guard lock(mutex_);
    baseUrl_.reset();
    authToken_.reset();
    // Clearing counts as a change too: a store read still under way must not bring the old token
    // back.
    ++tokenGeneration_;
  }
  saveBaseUrl(std::nullopt);
  saveToken(std::nullopt);
  logger_->info(QStringLiteral("API client configuration cleared"));
}

std::optional<QString> MacNativeApiClient::baseUrl() const {
  std::lock_guard lock(mutex_);
  return baseUrl_;
}

std::optional<QString> MacNativeApiClient::authToken() const {
  std::lock_guard lock(mutex_);
  return authToken_;
}

bool MacNativeApiClient::isConfigured() const {
  std::lock_guard lock(mutex_);
  // The same condition request() tests before it sends; here it is a snapshot that another thread
  // may change right after.
  return baseUrl_.has_value() && !baseUrl_->isEmpty() && authToken_.has_value();
}

void MacNativeApiClient::saveBaseUrl(const std::optional<QString>& baseUrl) {
  const QString key = QString::fromLatin1(kBaseUrlSettingsKey);
  // No base URL is no entry: an empty text would read back as a base URL.
  const bool saved = baseUrl ? settings_.setValue(key, *baseUrl) : settings_.remove(key);
  if (!saved) {
    logger_->error(QStringLiteral("Failed to save API config: %1").arg(QStringLiteral("cannot write the settings file")));
  }
}

void MacNativeApiClient::saveToken(std::optional<QString> token) {
  // The outer optional says that a write is waiting, the inner one whether to store a token or
  // remove it. Three changes during one slow store call leave only the last one waiting.
  pendingTokenWrite_ = std::move(token);
  if (!tokenWriterRunning_) writeTokens();  // runs on by itself; isSavingToken() tells when done
}

QCoro::Task<> MacNativeApiClient::writeTokens() {
  // One secure-store call at a time, so the last change made is the one kept.
  tokenWriterRunning_ = true;
  while (pendingTokenWrite_) {
    const std::optional<QString> token = *pendingTokenWrite_;
    // Emptied before the store call: a change made during the wait fills it again and the loop
    // takes another round. Emptying it afterwards would lose that change.
    pendingTokenWrite_.reset();
    const QString key = QString::fromLatin1(kTokenSecureStoreKey);
    // No co_await inside ?: here: GCC 12 destroys the awaited result there
    // before it is read, which freed the error text QtKeychain still held.
    platform::SecureStore::Result result;
    if (token) {
      auto writeCall = secureStore_.write(key, *token);
      result = co_await writeCall;
    } else {
      auto removeCall = secureStore_.remove(key);
      result = co_await removeCall;
    }
    // Clearing ignores failures, as a missing item is the goal anyway.
    if (token && result.status != platform::SecureStore::Status::ok) {
      logger_->error(QStringLiteral("Failed to save API config: %1").arg(result.error));
    }
  }
  // Nothing is awaited between the loop's last test and this line, so a later saveToken() on this
  // thread finds the flag false and starts a new writer.
  tokenWriterRunning_ = false;
}

// Each thread gets its own pool because a QTcpSocket may be used only on the thread it lives in.
// The lock guards the map, not the pools.
net::ConnectionPool& MacNativeApiClient::connectionsForCurrentThread() {
  QThread* thread = QThread::currentThread();
  std::lock_guard lock(networkMutex_);
  if (net::ConnectionPool* pool = connections_.value(thread)) return *pool;
  auto* pool = new net::ConnectionPool;
  connections_.insert(thread, pool);
  // finished is emitted on the ending thread itself: its connections go with it.
  QObject::connect(thread, &QThread::finished, mainContext_.get(), [this, thread, pool] {
    {
      std::lock_guard lock(networkMutex_);
      connections_.remove(thread);
    }
    // The pool has left the map by now, so the destructor cannot delete it a second time.
    delete pool;
  }, Qt::DirectConnection);
  return *pool;
}

// The parameters are values, not references: the coroutine can outlast the caller's temporaries
// once it suspends.
QCoro::Task<MacNativeApiResult<QJsonObject>> MacNativeApiClient::request(QByteArray method, QStringList pathSegments,
                                                                         std::optional<QJsonObject> body,
                                                                         Answer answer, qsizetype uploadIdAt) {
  // An id such as ".." would change the route that carries the bearer token.
  for (qsizetype i = 1; i < pathSegments.size(); ++i) {
    const bool valid = i == uploadIdAt ? isUploadId(pathSegments[i]) : isServiceId(pathSegments[i]);
    if (!valid) co_return MacNativeApiError::invalidId();
  }
  std::optional<QString> baseUrl;
  std::optional<QString> token;
  {
    std::lock_guard lock(mutex_);
    if (!baseUrl_ || baseUrl_->isEmpty() || !authToken_) co_return MacNativeApiError::notConfigured();
    // Copied together under the lock; a configuration change from here on affects only later
    // requests.
    baseUrl = baseUrl_;
    token = authToken_;
  }
  // The route's own words stay as they are; every id is one escaped segment.
  QString text = *baseUrl + QLatin1Char('/') + pathSegments.takeFirst();
  for (const QString& segment : std::as_const(pathSegments)) {
    text += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(segment));
  }
  // StrictMode refuses a malformed text, where the default mode would try to repair it.
  const QUrl url(text, QUrl::StrictMode);
  if (!url.isValid()) co_return MacNativeApiError::invalidUrl();
  if (!token) co_return MacNativeApiError::noAuthToken();

  const QMap<QByteArray, QByteArray> headers{{"Authorization", "Bearer " + token->toUtf8()},
                                              {"Content-Type", "application/json"},
                                              {"Accept", "application/json"}};
  const QByteArray payload = body ? QJsonDocument(*body).toJson(QJsonDocument::Compact) : QByteArray();
  const std::optional<net::Route> route = net::routeFor(url, net::proxiesFor(url));
  if (!route) co_return MacNativeApiError::invalidUrl();
  const std::optional<QByteArray> head = net::requestHead(method, url, *route, headers, payload.size());
  if (!head) co_return MacNativeApiError::invalidUrl();

  const Running running(runningRequests_);
  const std::chrono::milliseconds limit = requestDeadline_.load();
  // Shared by this coroutine and the timer's callback, since either may be the last to use it.
  auto expiry = std::make_shared<Expiry>();
  // Each request has its own key in deadlines_, so requests running side by side drop only their
  // own timer.
  const quint64 deadlineId = ++nextDeadline_;
  // The idle time-out alone lets a trickle hold the exchange for ever.
  QMetaObject::invokeMethod(mainContext_.get(), [this, deadlineId, limit, expiry] {
    deadlines_[deadlineId] = timing::Clock::current().singleShot(limit, [this, deadlineId, expiry] {
      {
        std::lock_guard lock(expiry->mutex);
        // Set even when no exchange is registered: the loop below reads it before it starts an
        // attempt.
        expiry->late = true;
        if (net::HttpExchange* exchange = expiry->exchange) {
          // Queued, so stop() runs on the thread the exchange lives in; Qt drops the call if the
          // exchange is destroyed first. The lock keeps the pointer valid while the call is
          // posted.
          QMetaObject::invokeMethod(exchange, [exchange] { exchange->stop(); }, Qt::QueuedConnection);
        }
      }
      // Not inside its own callback: the handle goes on a later turn.
      QMetaObject::invokeMethod(mainContext_.get(), [this, deadlineId] { deadlines_.erase(deadlineId); },
                                Qt::QueuedConnection);
    });
  });

  net::ConnectionPool& pool = connectionsForCurrentThread();
  const QString key = route->key();
  net::HttpExchange::Result result;
  // At most two rounds: the second one follows only when a reused connection failed in the first.
  for (int attempt = 1;; ++attempt) {
    std::unique_ptr<QTcpSocket> socket = pool.take(key);
    const bool reused = socket != nullptr;
    // A new device for each attempt, because the first one may already have been read part of the
    // way.
    QBuffer device;
    device.setData(payload);
    device.open(QIODevice::ReadOnly);
    auto exchange = std::make_unique<net::HttpExchange>(route->target, std::move(socket), method, *head, &device,
                                                        net::HttpExchange::Progress(), kIdleTimeout,
                                                        kNoExchangeDeadline);
    exchange->streamBody({nullptr, nullptr, kMaxAnswerBytes});
    bool late = false;
    {
      std::lock_guard lock(expiry->mutex);
      // Testing late and registering under one lock leaves no gap: either the timer came first and
      // nothing is started, or it finds this exchange and stops it.
      late = expiry->late;
      if (!late) expiry->exchange = exchange.get();
    }
    if (late) break;
    exchange->start();
    // start() may finish the exchange at once; waiting for finished() after that would wait for a
    // signal already gone.
    if (!exchange->isFinished()) {
      auto finishedSignal = qCoro(exchange.get(), &net::HttpExchange::finished);
      co_await finishedSignal;
    }
    {
      std::lock_guard lock(expiry->mutex);
      // Cleared before the exchange is destroyed at the end of the round, so the timer cannot
      // reach a dead object.
      expiry->exchange = nullptr;
    }
    result = exchange->result();
    // Kept under the key that take() asks for, so a later request of this thread on the same route
    // can reuse the connection.
    if (result.reusable) pool.keep(key, exchange->takeSocket());
    // A kept connection the server closed meanwhile fails before any answer:
    // the request goes once more on a new one.
    if (!result.answered && reused && attempt == 1 && !result.answerStarted && !result.timedOut) {
      std::lock_guard lock(expiry->mutex);
      if (!expiry->late) continue;
    }
    break;
  }
  bool late = false;
  {
    std::lock_guard lock(expiry->mutex);
    // An answer that was whole before the deadline stands.
    late = expiry->late && !result.answered;
  }
  // Posted after the call that arms the timer, so even a request that ends quickly finds its entry
  // there. If the timer has already fired and removed it, erasing does nothing.
  QMetaObject::invokeMethod(mainContext_.get(), [this, deadlineId] { deadlines_.erase(deadlineId); },
                            Qt::QueuedConnection);

  // Tested first, since a stopped exchange also looks unanswered. The text has whole seconds,
  // rounded down: a limit of 1500 ms reads as 1 s.
  if (late) {
    co_return MacNativeApiError::networkError(
        QStringLiteral("Not answered within %1 s").arg(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
  }
  // Tested before answered, so an oversized answer gets its own error and not a general network
  // one.
  if (result.tooLarge) {
    co_return MacNativeApiError::decodingError(QStringLiteral("Answer above %1 bytes").arg(kMaxAnswerBytes));
  }
  if (!result.answered) {
    co_return MacNativeApiError::networkError(result.error.isEmpty() ? QStringLiteral("Invalid response") : result.error);
  }
  const int code = result.statusCode;
  const QByteArray& bytes = result.body;
  // A 401 gets its own kind, so callers can tell a refused token from other failures; a 403 or 500
  // goes on to httpError with the body as text if it is valid UTF-8.
  if (code == 401) co_return MacNativeApiError::tokenExpired();
  if (code < 200 || code > 299) co_return MacNativeApiError::httpError(code, utf8OrNothing(bytes));
  // Routes that read nothing take an empty 2xx answer (such as 204) as done.
  if (answer == Answer::unread && bytes.isEmpty()) co_return QJsonObject();
  QJsonParseError parseError{};
  // An empty body gets here only for Answer::object and fails as a parse error. An unread route
  // that does send bytes must send a JSON object too.
  const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
  // Text that does not parse is a networkError, while valid JSON of another shape, such as an
  // array, is a decodingError.
  if (parseError.error != QJsonParseError::NoError) co_return MacNativeApiError::networkError(parseError.errorString());
  if (!document.isObject()) co_return MacNativeApiError::decodingError(QStringLiteral("Failed to parse response"));
  co_return document.object();
}

QCoro::Task<MacNativeApiResult<MacMultipartInitResponse>> MacNativeApiClient::initializeMultipartUpload(
    QString teamId, QString folderId, QString contentType, std::optional<QString> source) {
  QJsonObject body{{QStringLiteral("contentType"), contentType}};
  // A missing and an empty source are treated alike: the key is left out of the body.
  if (source && !source->isEmpty()) body.insert(QStringLiteral("source"), *source);
  // The upload id is what this call obtains, so request() is given no position for one.
  const QStringList path{QStringLiteral("files/upload/multipart/init"), teamId, folderId};
  auto answer = co_await request(QByteArray("PUT"), path, body,
                                 Answer::object);
  if (auto* error = std::get_if<MacNativeApiError>(&answer)) co_return *error;
  const QJsonValue data = std::get<QJsonObject>(answer).value(QStringLiteral("data"));
  // toObject() on anything but an object gives an empty one, so the lookups yield undefined values
  // and a single test below covers every case.
  const QJsonValue fileId = data.toObject().value(QStringLiteral("fileId"));
  const QJsonValue uploadId = data.toObject().value(QStringLiteral("uploadId"));
  if (!data.isObject() || !fileId.isString() || !uploadId.isString()) {
    co_return MacNativeApiError::decodingError(QStringLiteral("Missing fileId or uploadId"));
  }
  co_return MacMultipartInitResponse{fileId.toString(), uploadId.toString()};
}

QCoro::Task<MacNativeApiResult<QString>> MacNativeApiClient::getPresignedUrl(QString teamId, QString folderId,
                                                                             QString fileId, QString uploadId,
                                                                             qint64 partNumber, QString contentType) {
  // uploadId stands at index 4, after the route, team, folder and file, as it does for finalizing
  // and aborting. The order must stay so, because all three pass the same kUploadIdSegment.
  const QStringList path{QStringLiteral("files/upload/multipart/url"), teamId, folderId, fileId, uploadId,
                                  QString::number(partNumber)};
  const QJsonObject body{{QStringLiteral("contentType"), contentType}};
  auto requestCall = request(QByteArray("PUT"), path, body, Answer::object, kUploadIdSegment);
  auto answer = co_await requestCall;
  if (auto* error = std::get_if<MacNativeApiError>(&answer)) co_return *error;
  const QJsonValue data = std::get<QJsonObject>(answer).value(QStringLiteral("data"));
  const QJsonValue uploadUrl = data.toObject().value(QStringLiteral("uploadUrl"));
  if (!data.isObject() || !uploadUrl.isString()) {
    co_return MacNativeApiError::decodingError(QStringLiteral("Missing uploadUrl"));
  }
  co_return uploadUrl.toString();
}

QCoro::Task<std::optional<MacNativeApiError>> MacNativeApiClient::finalizeMultipartUpload(
    QString teamId, QString folderId, QString fileId, QString uploadId, QString fileName, QString contentType) {
  const QJsonObject file{{QStringLiteral("contentType"), contentType},
                         {QStringLiteral("name"), fileName},
                         {QStringLiteral("description"), QString()},
                         {QStringLiteral("notes"), QJsonArray()}};
  const QStringList path{QStringLiteral("files/upload/multipart/finalize"), teamId, folderId, fileId, uploadId};
  const QJsonObject body{{QStringLiteral("file"), file}};
  // With Answer::unread a bare 2xx status is enough; the content of the answer is not looked at.
  auto requestCall = request(QByteArray("PUT"), path, body, Answer::unread, kUploadIdSegment);
  auto answer = co_await requestCall;
  if (auto* error = std::get_if<MacNativeApiError>(&answer)) co_return *error;
  logger_->info(QStringLiteral("Multipart upload finalized successfully"));
  co_return std::nullopt;
}

QCoro::Task<std::optional<MacNativeApiError>> MacNativeApiClient::abortMultipartUpload(QString teamId,
                                                                                       QString folderId,
                                                                                       QString fileId,
                                                                                       QString uploadId) {
  const QStringList path{QStringLiteral("files/upload/multipart/abort"), teamId, folderId, fileId, uploadId};
  auto requestCall = request(QByteArray("DELETE"), path, std::nullopt, Answer::unread, kUploadIdSegment);
  auto answer = co_await requestCall;
  // A failure goes back to the caller without a log line here; only success is logged.
  if (auto* error = std::get_if<MacNativeApiError>(&answer)) co_return *error;
  logger_->info(QStringLiteral("Multipart upload aborted"));
  co_return std::nullopt;
}

QCoro::Task<std::optional<MacNativeApiError>> MacNativeApiClient::pulseMultipartUpload(QString teamId,
                                                                                       QString folderId,
                                                                                       QString fileId) {
  // This route has no upload id, so no position is passed for one.
  const QStringList path{QStringLiteral("files/upload/multipart/pulse"), teamId, folderId, fileId};
  auto requestCall = request(QByteArray("POST"), path, std::nullopt, Answer::unread);
  auto answer = co_await requestCall;
  if (auto* error = std::get_if<MacNativeApiError>(&answer)) co_return *error;
  // Success leaves no log line, unlike finalizing and aborting.
  co_return std::nullopt;
}

}  // namespace runner
