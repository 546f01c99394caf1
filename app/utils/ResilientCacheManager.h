#pragma once

#include "utils/Clock.h"
#include "utils/ResilientFileSystem.h"

#include <QByteArray>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QObject>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <deque>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace app {

// The app's one image cache: downloaded pictures kept on disk with an index
// of entries, at most 200 of them, fetched again after 30 days, at most 10
// downloads at a time. Its file store survives the loss of its directory.
// Its index and pictures are read only as regular files of their own (a
// link, a FIFO or a device there is set aside and taken as missing).
class ResilientCacheManager : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kKey = "libCachedImageData";
  static constexpr int kStaleAfterDays = 30;
  static constexpr int kMaxEntries = 200;
  static constexpr int kMaxDownloads = 10;
  // A picture larger than this, or one that takes longer than the deadline
  // as a whole, fails and frees its download slot.
  static constexpr qint64 kMaxPictureBytes = 20 * 1024 * 1024;
  static constexpr std::chrono::seconds kDownloadDeadline{30};
  // The index of at most kMaxEntries entries is far below this.
  static constexpr qint64 kMaxIndexBytes = 4 * 1024 * 1024;
  // How long after a cache hit its last use reaches the index on disk.
  static constexpr std::chrono::seconds kIndexSaveDelay{2};

  struct FileResult {
    QString filePath;  // empty on failure
    QString error;
    bool fromCache = false;
    bool ok() const { return !filePath.isEmpty(); }
  };

  // The shared instance, under the app's cache location.
  static ResilientCacheManager& instance();
  // A cache of its own under `baseDirectory` (the default location when empty).
  explicit ResilientCacheManager(QString baseDirectory = {}, QObject* parent = nullptr);
  ~ResilientCacheManager() override;

  // The cached copy when there is a fresh one, else a download (shared with
  // any request for the same URL already under way).
  QCoro::Task<FileResult> getSingleFile(QUrl url);
  FileResult putFile(const QUrl& url, const QByteArray& bytes);
  void removeFile(const QUrl& url);
  void emptyCache();

  int entryCount();
  int activeDownloads() const { return running_; }
  int queuedDownloads() const { return int(queue_.size()); }
  QString directory() const { return files_.directory(); }

 private:
  struct Entry {
    QString fileName;
    qint64 fetchedAtMs = 0;
    qint64 lastUsedMs = 0;
  };
  struct Download;

  QFuture<FileResult> fetch(const QString& key, const QUrl& url);
  void startNext();
  void onFinished(const std::shared_ptr<Download>& download, QNetworkReply* reply);
  void onBytes(const std::shared_ptr<Download>& download, QNetworkReply* reply);
  FileResult store(const QString& key, const QByteArray& bytes);
  const Entry* freshEntry(const QString& key);
  void cleanUp();
  void loadIndex();
  void saveIndex() const;
  void saveIndexSoon();
  QString indexPath() const;
  QString filePath(const Entry& entry) const;

  QString baseDirectory_;
  ClockTimer pendingSave_;
  ResilientFileSystem files_;
  QNetworkAccessManager* network_ = nullptr;
  QHash<QString, Entry> entries_;
  bool indexLoaded_ = false;
  QHash<QString, std::shared_ptr<Download>> inFlight_;
  std::deque<std::shared_ptr<Download>> queue_;
  int running_ = 0;
};

}  // namespace app
