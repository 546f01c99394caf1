#include "features/ask_ai/widgets/AddFilesListModel.h"

#include "features/ai_text/FileChip.h"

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
  if (file.duration && *file.duration > 0) return formatDuration(*file.duration);
  return {};
}

QString AddFilesListModel::formatDuration(double seconds) {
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
    default:
      return {};
  }
}

}  // namespace app
