/*
 * Serves a snapshot of recordings to a view, role by role, and loads pictures lazily. A thumbnail
 * read that misses the cache starts one background load and returns nothing; when the picture
 * arrives it is cached and the rows showing it are told to repaint. The picture cache is keyed by
 * URL and is separate from the rows, so it survives their replacement.
 */
#include "features/ask_ai/widgets/AddFilesListModel.h"

#include "features/ai_text/FileChip.h"
#include "utils/ResilientCacheManager.h"

#include <QPointer>

#include <cmath>

namespace app {

AddFilesListModel::AddFilesListModel(QObject* parent) : QAbstractListModel(parent) {}

void AddFilesListModel::setRows(QList<File> files, QSet<QString> chosen, QSet<QString> locked, bool loadingMore) {
  beginResetModel();
  files_ = std::move(files);
  chosen_ = std::move(chosen);
  locked_ = std::move(locked);
  loadingMore_ = loadingMore;
  endResetModel();
}

QString AddFilesListModel::displayName(const File& file) {
  return file.name.isEmpty() ? QStringLiteral("Untitled") : file.name;
}

QString AddFilesListModel::secondLine(const File& file, bool locked) {
  if (locked) return QStringLiteral("Current file");
  // A missing or zero duration leaves the line empty rather than showing "0:00".
  if (file.duration && *file.duration > 0) return formatDuration(*file.duration);
  return {};
}

QString AddFilesListModel::formatDuration(double seconds) {
  // NaN, infinite and negative input all become 0, as converting them straight to an integer is
  // not reliable. 3723.9 is cut to 3723, which splits into 1, 2 and 3: "1:02:03".
  const qint64 whole = std::isfinite(seconds) && seconds > 0 ? qint64(std::floor(seconds)) : 0;
  const qint64 hours = whole / 3600;
  const qint64 minutes = (whole % 3600) / 60;
  const qint64 rest = whole % 60;
  const auto two = [](qint64 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  if (hours == 0) return QString::number(minutes) + u':' + two(rest);
  return QString::number(hours) + u':' + two(minutes) + u':' + two(rest);
}

int AddFilesListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return int(files_.size()) + (loadingMore_ ? 1 : 0);
}

QVariant AddFilesListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  // This row passes the range check only while a next page loads. It has no file behind it, so
  // roles other than the spinner's give an invalid value, and a click on it finds no id.
  if (index.row() == files_.size()) return role == SpinnerRole ? QVariant(true) : QVariant();
  const File& file = files_.at(index.row());
  const bool locked = locked_.contains(file.id);
  switch (role) {
    case Qt::DisplayRole:
    case NameRole:
      return displayName(file);
    case FileIdRole:
      return file.id;
    case SecondLineRole:
      return secondLine(file, locked);
    case ChosenRole:
      return chosen_.contains(file.id);
    case LockedRole:
      return locked;
    case AudioOnlyRole:
      return FileChip::isAudioOnly(file);
    case SpinnerRole:
      return false;
    case ThumbnailRole: {
      const QString url = file.thumbUrl.value_or(QString());
      if (url.isEmpty()) return {};
      if (const auto it = thumbnails_.constFind(url); it != thumbnails_.constEnd()) return *it;
      requestThumbnail(url);
      return {};
    }
    default:
      return {};
  }
}

}  // namespace app

namespace app {

void AddFilesListModel::requestThumbnail(const QString& url) const {
  if (requested_.contains(url)) return;
  // Marked before the load begins, so repaints during the download don't start a second one.
  requested_.insert(url);
  // The model's own state, behind a const read as views ask for it.
  auto loading = const_cast<AddFilesListModel*>(this)->loadThumbnail(url);
}

QCoro::Task<> AddFilesListModel::loadThumbnail(QString url) {
  // The model can be destroyed during the download, so no member is touched after the await until
  // this guard is checked.
  QPointer<AddFilesListModel> self(this);
  auto fetching = ResilientCacheManager::instance().getSingleFile(QUrl(url));
  const ResilientCacheManager::FileResult result = co_await fetching;
  if (!self) co_return;
  QImage picture;
  if (result.ok()) picture.load(result.filePath);
  // A failed picture stays asked for: the placeholder shows, with no retry loop.
  if (picture.isNull()) co_return;
  // The shorter side becomes 80 and the longer one overshoots, then the centre is cut out: 160 ×
  // 90 scales to 142 × 80 and is cropped from x = 31.
  picture = picture.scaled(kThumbnailPixels, kThumbnailPixels, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  picture = picture.copy((picture.width() - kThumbnailPixels) / 2, (picture.height() - kThumbnailPixels) / 2,
                         kThumbnailPixels, kThumbnailPixels);
  // Both sets are emptied together: a URL dropped from the cache but still marked as asked for
  // would never load again.
  if (thumbnails_.size() >= kMaxThumbnails) {
    thumbnails_.clear();
    requested_.clear();
    requested_.insert(url);
  }
  thumbnails_.insert(url, picture);
  // Rows are matched by URL because setRows() may have replaced them during the load, and several
  // can share one picture.
  for (int row = 0; row < files_.size(); ++row) {
    if (files_.at(row).thumbUrl.value_or(QString()) == url) emit dataChanged(index(row), index(row), {ThumbnailRole});
  }
}

}  // namespace app
