/*
 * Presents a SidebarListPlan as one flat list of rows: refresh indicator, pending items, uploads,
 * imports, files and a load-more row. Each group's first row follows from the sizes of the groups
 * above it, so setPlan updates them from top to bottom. sync turns the difference between old and
 * new groups into row notices, which lets a view keep its scroll position and indexes. File rows
 * are pointers into files_, and the two must be replaced together. Selection and check marks are
 * kept apart and announced just for the rows they affect.
 */
#include "features/library/desktop/SidebarListModel.h"

#include "features/library/rows/FileRowText.h"

#include <utility>

namespace app {
namespace {

const QString kRefreshKey = QStringLiteral("refreshIndicator");
const QString kLoadMoreKey = QStringLiteral("loadMoreRow");

// The prefixes keep the groups apart: an upload and a file that share the id 42 become
// "uploadRow_42" and "fileRow_42".
QString pendingKey(const PendingItem& item) { return QStringLiteral("pendingRow_") + item.id; }
QString uploadKey(const UploadData& upload) { return QStringLiteral("uploadRow_") + upload.fileId; }
QString importKey(const ImportData& import) { return QStringLiteral("importRow_") + import.fileId; }
QString fileKey(const File& file) { return QStringLiteral("fileRow_") + file.id; }

// One row per id: the first one wins.
QList<File> withoutRepeats(const QList<File>& files) {
  // The first pass only counts, so that a list without repeats is returned as it came and still
  // shares its data with the plan's list. setPlan relies on that sharing to recognise unchanged
  // files. For ids a, b, a it counts one repeat and builds a, b.
  QSet<QString> seen;
  seen.reserve(files.size());
  qsizetype repeats = 0;
  for (const File& f : files) {
    if (seen.contains(f.id)) {
      ++repeats;
    } else {
      seen.insert(f.id);
    }
  }
  if (repeats == 0) return files;
  QList<File> unique;
  unique.reserve(files.size() - repeats);
  seen.clear();
  for (const File& f : files) {
    if (seen.contains(f.id)) continue;
    seen.insert(f.id);
    unique << f;
  }
  return unique;
}

// The pointers hold only as long as the list's data lives and isn't modified.
QList<const File*> pointersInto(const QList<File>& files) {
  QList<const File*> out;
  out.reserve(files.size());
  for (const File& f : files) out << &f;
  return out;
}

}  // namespace

SidebarListModel::SidebarListModel(QObject* parent) : QAbstractListModel(parent) {}

bool SidebarListModel::sameFile(const File& a, const File& b) {
  return a == b && a.thumbUrl == b.thumbUrl && a.duration == b.duration && a.createdAt == b.createdAt;
}

// Decides whether a pending row is replaced and redrawn. Items that differ only in a field not
// compared here count as equal, and the row keeps the old item, so a newly displayed field must be
// added.
bool SidebarListModel::samePending(const PendingItem& a, const PendingItem& b) {
  return a.id == b.id && a.state == b.state && a.progress == b.progress && a.errorMessage == b.errorMessage &&
         a.displayName == b.displayName && a.recordingDuration == b.recordingDuration &&
         a.localBackupPath == b.localBackupPath && a.segmentBackupId == b.segmentBackupId && a.type == b.type;
}

int SidebarListModel::rowCount(const QModelIndex& parent) const {
  // A row has no children, so a valid parent gives 0. loadMoreRow() equals the number of rows
  // above the last one, whether or not that row is shown.
  return parent.isValid() ? 0 : loadMoreRow() + (loadMore_ ? 1 : 0);
}

SidebarListModel::Kind SidebarListModel::kindAt(int row) const {
  if (refresh_ && row == 0) return Kind::refreshIndicator;
  // An empty group starts where the next one starts, so its test can't match. With the indicator,
  // two pending items, no uploads and one import, uploads and imports both start at 3 and files at
  // 4; row 3 fails the first two tests and is an import.
  if (row < uploadStart()) return Kind::pending;
  if (row < importStart()) return Kind::upload;
  if (row < fileStart()) return Kind::import;
  if (row < loadMoreRow()) return Kind::file;
  return Kind::loadMore;
}

QString SidebarListModel::keyAt(int row) const {
  switch (kindAt(row)) {
    case Kind::refreshIndicator: return kRefreshKey;
    case Kind::pending: return pendingKey(pendingAt(row));
    case Kind::upload: return uploadKey(uploadAt(row));
    case Kind::import: return importKey(importAt(row));
    case Kind::file: return fileKey(fileAt(row));
    case Kind::loadMore: return kLoadMoreKey;
  }
  return {};
}

int SidebarListModel::rowOf(const QString& key) const {
  const int rows = rowCount();
  for (int row = 0; row < rows; ++row) {
    if (keyAt(row) == key) return row;
  }
  return -1;
}

QStringList SidebarListModel::keys() const {
  QStringList out;
  const int rows = rowCount();
  out.reserve(rows);
  for (int row = 0; row < rows; ++row) out << keyAt(row);
  return out;
}

QVariant SidebarListModel::data(const QModelIndex& index, int role) const {
  // kindAt doesn't check its range and would call any row past the end a load-more row, so the
  // check belongs here.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const int row = index.row();
  if (role == keyRole) return keyAt(row);
  if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
  switch (kindAt(row)) {
    case Kind::pending: return pendingAt(row).displayName;
    case Kind::upload: return uploadAt(row).fileName;
    case Kind::import: return importAt(row).fileName;
    case Kind::file: return FileRowText::title(fileAt(row));
    case Kind::refreshIndicator:
    case Kind::loadMore: return {};
  }
  return {};
}

// The flag must change between the begin and end calls, because rowCount and the groups' first
// rows are computed from it.
void SidebarListModel::setFlagRow(bool& shown, bool show, int row) {
  if (shown == show) return;
  if (show) {
    beginInsertRows({}, row, row);
    shown = true;
    endInsertRows();
  } else {
    beginRemoveRows({}, row, row);
    shown = false;
    endRemoveRows();
  }
}

// Brings `rows` (shown from `start`) to `next` with the fewest notices:
// removed runs, inserted runs, moves, and changed runs as one dataChanged each.
template <typename T, typename KeyOf, typename Same>
void SidebarListModel::sync(int start, QList<T>& rows, const QList<T>& next, KeyOf keyOf, Same same) {
  // Keys must be unique within each list. Going from a, b, c, d to c, a, x first removes d and
  // then b, leaving a, c; c then moves to the front, a matches in place, and x is inserted at the
  // end.
  QSet<QString> nextKeys;
  nextKeys.reserve(next.size());
  for (const T& item : next) nextKeys.insert(keyOf(item));
  // Runs from the end backwards, so a removal doesn't shift the positions still to be visited.
  for (qsizetype i = rows.size() - 1; i >= 0;) {
    if (nextKeys.contains(keyOf(rows[i]))) {
      --i;
      continue;
    }
    qsizetype first = i;
    while (first > 0 && !nextKeys.contains(keyOf(rows[first - 1]))) --first;
    beginRemoveRows({}, start + int(first), start + int(i));
    rows.remove(first, i - first + 1);
    endRemoveRows();
    i = first - 1;
  }

  // Collected after the removals, so it holds exactly the keys common to both lists: a key of
  // `next` found here needs a move at most, any other an insertion.
  QSet<QString> kept;
  kept.reserve(rows.size());
  for (const T& item : rows) kept.insert(keyOf(item));
  qsizetype changedFrom = -1;
  // Announces the open run of changed rows, up to but not including `end`. Changes at 2 and 3
  // followed by an equal row at 4 give one notice for 2 to 3. It must run before an insertion or a
  // move, while those positions still fit.
  const auto flushChanged = [&](qsizetype end) {
    if (changedFrom < 0) return;
    emit dataChanged(index(start + int(changedFrom)), index(start + int(end) - 1));
    changedFrom = -1;
  };
  for (qsizetype i = 0; i < next.size();) {
    const QString key = keyOf(next[i]);
    if (i < rows.size() && keyOf(rows[i]) == key) {
      if (!same(rows[i], next[i])) {
        rows[i] = next[i];
        if (changedFrom < 0) changedFrom = i;
      } else {
        flushChanged(i);
      }
      ++i;
      continue;
    }
    flushChanged(i);
    if (!kept.contains(key)) {
      qsizetype last = i;
      while (last + 1 < next.size() && !kept.contains(keyOf(next[last + 1]))) ++last;
      beginInsertRows({}, start + int(i), start + int(last));
      // The new places are filled with default values first, null pointers in the case of files,
      // and must hold the real items before endInsertRows lets views read them.
      rows.insert(i, last - i + 1, T());
      for (qsizetype k = i; k <= last; ++k) rows[k] = next[k];
      endInsertRows();
      i = last + 1;
      continue;
    }
    // Kept but further down: moved up to here, then compared on the next turn.
    qsizetype from = i + 1;
    while (keyOf(rows[from]) != key) ++from;
    // The row always comes from below, so the target is simply i. The index isn't advanced: the
    // next turn finds the keys equal and checks whether the content changed.
    beginMoveRows({}, start + int(from), start + int(from), {}, start + int(i));
    rows.move(from, i);
    endMoveRows();
  }
  flushChanged(next.size());
}

void SidebarListModel::markFiles(const FileMarks& marks) {
  const QSet<QString> checked(marks.checkedIds.cbegin(), marks.checkedIds.cend());
  if (marks.selectedFileId == marks_.selectedFileId && checked == checked_) return;
  // Only the rows whose mark changed.
  QSet<QString> touched = checked;
  touched.unite(checked_);
  QSet<QString> both = checked;
  // Leaves the ids checked in just one of the two states. With 1 and 2 checked now and 2 and 3
  // before, the union 1, 2, 3 loses the common 2, and rows 1 and 3 are redrawn.
  touched -= both.intersect(checked_);
  if (marks.selectedFileId != marks_.selectedFileId) {
    if (marks_.selectedFileId) touched.insert(*marks_.selectedFileId);
    if (marks.selectedFileId) touched.insert(*marks.selectedFileId);
  }
  // The new marks are stored before the notices go out, so a view that repaints in response reads
  // the new state.
  marks_.selectedFileId = marks.selectedFileId;
  marks_.checkedIds = marks.checkedIds;
  checked_ = checked;
  const int start = fileStart();
  for (qsizetype i = 0; i < fileRows_.size() && !touched.isEmpty(); ++i) {
    // Removing each id as it is found lets the loop stop early; ids without a row are simply left
    // over.
    if (touched.remove(fileRows_[i]->id)) emit dataChanged(index(start + int(i)), index(start + int(i)));
  }
}

void SidebarListModel::setPlan(const SidebarListPlan& plan, bool showsRefreshIndicator, const FileMarks& marks) {
  if (marks.isCompact != marks_.isCompact) {
    // Every row changes its height.
    beginResetModel();
    refresh_ = showsRefreshIndicator;
    pending_ = plan.pendingItems;
    uploads_ = plan.uploads;
    imports_ = plan.imports;
    files_ = withoutRepeats(plan.files);
    fileRows_ = pointersInto(files_);
    loadMore_ = plan.showsLoadMore;
    marks_ = marks;
    checked_ = QSet<QString>(marks.checkedIds.cbegin(), marks.checkedIds.cend());
    endResetModel();
    return;
  }
  // Comes first because the indicator shifts the first row of every group below it.
  setFlagRow(refresh_, showsRefreshIndicator, 0);

  const qsizetype pendingBefore = pending_.size();
  const QString lastBefore = pending_.isEmpty() ? QString() : pending_.last().id;
  sync(pendingStart(), pending_, plan.pendingItems, pendingKey, samePending);
  // Only the last pending row draws no divider.
  if (!pending_.isEmpty() && (pending_.size() != pendingBefore || pending_.last().id != lastBefore)) {
    emit dataChanged(index(pendingStart()), index(uploadStart() - 1));
  }
  sync(uploadStart(), uploads_, plan.uploads, uploadKey, [](const UploadData& a, const UploadData& b) { return a == b; });
  sync(importStart(), imports_, plan.imports, importKey, [](const ImportData& a, const ImportData& b) { return a == b; });
  // An unchanged library hands over the same list: nothing to compare.
  if (!plan.files.isSharedWith(files_)) {
    // The old files stay alive until every row points into the new list.
    const QList<File> old = std::exchange(files_, withoutRepeats(plan.files));
    sync(
        fileStart(), fileRows_, pointersInto(files_), [](const File* f) { return f->id; },
        [](const File* a, const File* b) { return sameFile(*a, *b); });
    // Rows that sync judged equal were not replaced and still point into the old files, which are
    // freed at the end of this block. Keys and order already match, so swapping the pointers needs
    // no notice.
    fileRows_ = pointersInto(files_);
  }
  // Runs after the file rows are final, as it computes row numbers from them, and before the
  // load-more row below them.
  markFiles(marks);
  setFlagRow(loadMore_, plan.showsLoadMore, loadMoreRow());
}

}  // namespace app
