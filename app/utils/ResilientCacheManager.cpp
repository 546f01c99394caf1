/*
 * Serves pictures by URL from files on disk and downloads those that are missing or stale.
 * getSingleFile asks freshEntry first; on a miss, fetch joins a download already under way or
 * queues one, startNext fills the free slots, onBytes gathers the data, and onFinished stores it,
 * answers the waiters and starts the next. entries_ mirrors the JSON index and is loaded on first
 * use, so the public methods that touch it load it first. Nothing here locks, so calls belong on
 * the object's own thread.
 */
#include "utils/ResilientCacheManager.h"

#include "utils/Clock.h"
#include "utils/Logger.h"
#include "utils/OwnFile.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QPromise>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <vector>

namespace app {
namespace {

// Later, not inside the reply's own signal or a timer's callback.
void abortSoon(QNetworkReply* reply) {
  // The queued call runs from the event loop; if the reply is deleted before that, nothing is
  // aborted.
  QMetaObject::invokeMethod(
      reply, [guard = QPointer<QNetworkReply>(reply)] {
        if (guard) guard->abort();
      },
      Qt::QueuedConnection);
}

const Logger& log() {
  static const Logger logger(QStringLiteral("ResilientCacheManager"));
  return logger;
}

// The cast comes first because 30 * 24 * 3600 * 1000 is 2592000000, more than a 32-bit int holds.
constexpr qint64 kStaleAfterMs = qint64(ResilientCacheManager::kStaleAfterDays) * 24 * 3600 * 1000;

qint64 nowMs() { return Clock::current().now().toMSecsSinceEpoch(); }

// Named after a hash of the URL: nothing in the URL reaches the path.
QString fileNameFor(const QString& key, const QUrl& url) {
  const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex();
  static const QRegularExpression plainSuffix(QStringLiteral("^[A-Za-z0-9]{1,5}$"));
  // The suffix is kept only when it is one to five ASCII letters or digits: "a.JPG" gives ".jpg",
  // while a longer or odd one is dropped.
  const QString suffix = QFileInfo(url.path()).suffix();
  return QString::fromLatin1(hash) +
         (plainSuffix.match(suffix).hasMatch() ? QStringLiteral(".") + suffix.toLower() : QString());
}

// The same text keys entries_ and inFlight_ and feeds the file name's hash, so URLs that differ
// only in their query are separate pictures.
QString keyFor(const QUrl& url) { return url.toString(QUrl::FullyEncoded); }

}  // namespace

// Shared by inFlight_, the queue and the reply's callbacks; the one promise answers every request
// that joined the download.
struct ResilientCacheManager::Download {
  QString key;
  QUrl url;
  QPromise<FileResult> promise;
  QByteArray bytes;
  QString failure;  // why it was cut short
  ClockTimer deadline;
};

ResilientCacheManager& ResilientCacheManager::instance() {
  static ResilientCacheManager* cache = new ResilientCacheManager();
  return *cache;
}

// files_ is built from baseDirectory_, not from the parameter, which may have been moved from;
// this relies on baseDirectory_ being declared before files_.
ResilientCacheManager::ResilientCacheManager(QString baseDirectory, QObject* parent)
    : QObject(parent),
      baseDirectory_(baseDirectory.isEmpty() ? ResilientFileSystem::defaultBaseDirectory()
                                             : std::move(baseDirectory)),
      files_(QString::fromLatin1(kKey), baseDirectory_) {}

ResilientCacheManager::~ResilientCacheManager() {
  if (pendingSave_.isActive()) {
    pendingSave_.cancel();
    saveIndex();
  }
  // Whoever still waits is told, rather than left waiting forever.
  for (const auto& download : inFlight_) {
    download->deadline.cancel();
    download->promise.addResult(FileResult{{}, QStringLiteral("The image cache was closed"), false});
    download->promise.finish();
  }
  if (network_) {
    for (QNetworkReply* reply : network_->findChildren<QNetworkReply*>()) {
      // abort() emits finished at once, so the connections are cut first; otherwise onFinished
      // would run on an object being destroyed.
      reply->disconnect(this);
      reply->abort();
    }
  }
}

QCoro::Task<ResilientCacheManager::FileResult> ResilientCacheManager::getSingleFile(QUrl url) {
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
    co_return FileResult{{}, QStringLiteral("Not a web address: ") + url.toDisplayString(), false};
  }
  const QString key = keyFor(url);
  if (const Entry* entry = freshEntry(key)) {
    // The last use moves but the fetch time does not: a picture in constant use is still fetched
    // again after 30 days.
    entries_[key].lastUsedMs = nowMs();
    saveIndexSoon();
    co_return FileResult{filePath(*entry), {}, true};
  }
  QFuture<FileResult> future = fetch(key, url);
  FileResult result = co_await future;
  co_return result;
}

QFuture<ResilientCacheManager::FileResult> ResilientCacheManager::fetch(const QString& key,
                                                                        const QUrl& url) {
  // inFlight_ holds queued downloads as well as running ones, so a second request for the same URL
  // gets a future of the same promise.
  if (auto it = inFlight_.constFind(key); it != inFlight_.constEnd()) {
    return (*it)->promise.future();
  }
  auto download = std::make_shared<Download>();
  download->key = key;
  download->url = url;
  download->promise.start();
  inFlight_.insert(key, download);
  queue_.push_back(download);
  QFuture<FileResult> future = download->promise.future();
  startNext();
  return future;
}

void ResilientCacheManager::startNext() {
  if (!network_) network_ = new QNetworkAccessManager(this);
  while (running_ < kMaxDownloads && !queue_.empty()) {
    std::shared_ptr<Download> download = queue_.front();
    queue_.pop_front();
    ++running_;
    QNetworkReply* reply = network_->get(QNetworkRequest(download->url));
    // Bytes are counted as they arrive, not once the whole answer is in.
    reply->setReadBufferSize(256 * 1024);
    connect(reply, &QNetworkReply::readyRead, this, [this, download, reply] { onBytes(download, reply); });
    connect(reply, &QNetworkReply::finished, this,
            [this, download, reply] { onFinished(download, reply); });
    // The download owns its deadline: the callback holds neither it nor the reply.
    download->deadline = Clock::current().singleShot(
        kDownloadDeadline, [weak = std::weak_ptr<Download>(download), guard = QPointer<QNetworkReply>(reply)] {
          const std::shared_ptr<Download> late = weak.lock();
          if (!late || !guard) return;
          // Set before the abort so that onFinished reports this reason and not the reply's
          // cancellation error.
          late->failure = QStringLiteral("The picture did not arrive within %1 s").arg(kDownloadDeadline.count());
          abortSoon(guard);
        });
  }
}

void ResilientCacheManager::onBytes(const std::shared_ptr<Download>& download, QNetworkReply* reply) {
  if (!download->failure.isEmpty()) return;
  // A missing length header reads as 0, and then only the counted bytes decide. An announced size
  // over the cap ends the download without gathering more of the body.
  const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
  if (announced > kMaxPictureBytes || download->bytes.size() + reply->bytesAvailable() > kMaxPictureBytes) {
    download->failure = QStringLiteral("The picture is larger than %1 bytes").arg(kMaxPictureBytes);
    abortSoon(reply);
    return;
  }
  download->bytes += reply->readAll();
}

void ResilientCacheManager::onFinished(const std::shared_ptr<Download>& download,
                                       QNetworkReply* reply) {
  reply->deleteLater();
  --running_;
  download->deadline.cancel();
  // Collects what arrived after the last readyRead. This call can itself find the picture too
  // large, so failure is tested only afterwards.
  if (download->failure.isEmpty()) onBytes(download, reply);
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  FileResult result;
  if (!download->failure.isEmpty()) {
    result.error = download->failure;
  } else if (reply->error() != QNetworkReply::NoError) {
    result.error = reply->errorString();
  } else if (status < 200 || status > 299) {
    // An error page is not a picture: nothing is kept.
    result.error = QStringLiteral("HTTP status %1").arg(status);
  } else {
    result = store(download->key, download->bytes);
  }
  if (!result.ok()) {
    log().warning(QStringLiteral("⚠️ Image download failed: ") + download->url.toDisplayString(),
                  result.error);
  }
  // Removed before the promise finishes, so that a request made from then on looks at the index
  // again and does not join a finished download.
  inFlight_.remove(download->key);
  download->bytes.clear();
  download->promise.addResult(result);
  download->promise.finish();
  startNext();
}

ResilientCacheManager::FileResult ResilientCacheManager::putFile(const QUrl& url,
                                                                 const QByteArray& bytes) {
  return store(keyFor(url), bytes);
}

// Used for downloads and for putFile. The file is committed before its entry is inserted, and
// cleanUp runs before saveIndex, so the written index already lacks what was evicted. A URL stored
// again gets the same name and replaces its own file and entry.
ResilientCacheManager::FileResult ResilientCacheManager::store(const QString& key,
                                                               const QByteArray& bytes) {
  loadIndex();
  const QString name = fileNameFor(key, QUrl(key));
  const QString path = files_.createFile(name);
  if (path.isEmpty()) return {{}, QStringLiteral("The cache directory cannot be created"), false};
  // QSaveFile would write a link's target: the name must be ours.
  if (!OwnFile::prepareWrite(path, log())) return {{}, QStringLiteral("The cached file cannot be replaced"), false};
  QSaveFile file(path);
  // QSaveFile writes to a temporary file that commit renames into place, so a failed write leaves
  // the earlier picture as it was.
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    return {{}, file.errorString(), false};
  }
  const qint64 now = nowMs();
  entries_.insert(key, Entry{name, now, now});
  cleanUp();
  saveIndex();
  return {path, {}, false};
}

void ResilientCacheManager::removeFile(const QUrl& url) {
  loadIndex();
  const auto it = entries_.constFind(keyFor(url));
  if (it == entries_.constEnd()) return;
  QFile::remove(filePath(*it));
  entries_.erase(it);
  saveIndex();
}

void ResilientCacheManager::emptyCache() {
  loadIndex();
  for (const Entry& entry : std::as_const(entries_)) QFile::remove(filePath(entry));
  entries_.clear();
  saveIndex();
}

int ResilientCacheManager::entryCount() {
  loadIndex();
  return int(entries_.size());
}

// The pointer leads into entries_ and is good only until an entry is added or removed.
const ResilientCacheManager::Entry* ResilientCacheManager::freshEntry(const QString& key) {
  loadIndex();
  const auto it = entries_.constFind(key);
  if (it == entries_.constEnd()) return nullptr;
  if (nowMs() - it->fetchedAtMs > kStaleAfterMs) return nullptr;
  // Whoever shows the picture reads the file: only a regular one within the cap.
  const QString path = filePath(*it);
  const QString problem = OwnFile::problemWith(path, kMaxPictureBytes);
  if (!problem.isEmpty()) {
    // The entry itself stays; the miss leads to a download, and store then overwrites it.
    OwnFile::setAside(path, problem, log());
    return nullptr;
  }
  // problemWith is empty for a missing file too, so existence needs its own test.
  if (!QFileInfo::exists(path)) return nullptr;
  return &*it;
}

// Stale entries go first, then the surplus of the rest. With 203 fresh entries, excess is 3 and
// the three with the oldest lastUsedMs are removed; equal times are ordered by URL.
void ResilientCacheManager::cleanUp() {
  const qint64 now = nowMs();
  std::vector<std::pair<qint64, QString>> byUse;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (now - it->fetchedAtMs > kStaleAfterMs) {
      QFile::remove(filePath(*it));
      it = entries_.erase(it);
    } else {
      byUse.emplace_back(it->lastUsedMs, it.key());
      ++it;
    }
  }
  if (int(byUse.size()) <= kMaxEntries) return;
  // The least recently used go first.
  std::sort(byUse.begin(), byUse.end());
  const size_t excess = byUse.size() - kMaxEntries;
  for (size_t i = 0; i < excess; ++i) {
    QFile::remove(filePath(entries_.value(byUse[i].second)));
    entries_.remove(byUse[i].second);
  }
}

QString ResilientCacheManager::indexPath() const {
  return QDir(baseDirectory_).filePath(QString::fromLatin1(kKey) + QStringLiteral(".json"));
}

QString ResilientCacheManager::filePath(const Entry& entry) const {
  return QDir(baseDirectory_).filePath(QString::fromLatin1(kKey) + u'/' + entry.fileName);
}

void ResilientCacheManager::loadIndex() {
  if (indexLoaded_) return;
  // Set before reading, so an index that is missing or unusable is tried once and the cache starts
  // empty.
  indexLoaded_ = true;
  QString problem;
  const std::optional<QByteArray> bytes = OwnFile::read(indexPath(), kMaxIndexBytes, &problem);
  if (!bytes) {
    if (!problem.isEmpty()) OwnFile::setAside(indexPath(), problem, log());
    return;
  }
  // Text that is not valid JSON gives an empty array here, so a damaged index counts as an empty
  // one.
  const QJsonArray list = QJsonDocument::fromJson(*bytes).object().value(u"entries").toArray();
  for (const QJsonValue& value : list) {
    const QJsonObject o = value.toObject();
    const QString fileName = o.value(u"file").toString();
    // The index is ours, but a damaged one must not point outside the directory.
    if (o.value(u"url").toString().isEmpty() || fileName.isEmpty() || fileName.contains(u'/') ||
        fileName.startsWith(u'.')) {
      continue;
    }
    entries_.insert(o.value(u"url").toString(),
                    Entry{fileName, qint64(o.value(u"fetchedAt").toDouble()),
                          qint64(o.value(u"lastUsed").toDouble())});
  }
}

void ResilientCacheManager::saveIndexSoon() {
  // A hit moves only the entry's last use, which orders the clean-up: that is
  // written a little later, not on the way to the frame showing the picture.
  if (pendingSave_.isActive()) return;
  // Hits during the delay share this one save, which writes entries_ as it is when the timer
  // fires.
  pendingSave_ = Clock::current().singleShot(kIndexSaveDelay, [this] { saveIndex(); });
}

void ResilientCacheManager::saveIndex() const {
  QJsonArray list;
  for (auto it = entries_.constBegin(); it != entries_.constEnd(); ++it) {
    // The times are stored as doubles; milliseconds since the epoch stay far below 2^53 and so
    // survive the round trip exactly.
    list.append(QJsonObject{{QStringLiteral("url"), it.key()},
                            {QStringLiteral("file"), it->fileName},
                            {QStringLiteral("fetchedAt"), double(it->fetchedAtMs)},
                            {QStringLiteral("lastUsed"), double(it->lastUsedMs)}});
  }
  QDir().mkpath(baseDirectory_);
  if (!OwnFile::prepareWrite(indexPath(), log())) return;
  QSaveFile file(indexPath());
  if (!file.open(QIODevice::WriteOnly)) return;
  file.write(QJsonDocument(QJsonObject{{QStringLiteral("entries"), list}}).toJson(QJsonDocument::Compact));
  file.commit();
}

}  // namespace app
