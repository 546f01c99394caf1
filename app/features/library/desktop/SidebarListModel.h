#pragma once

#include "features/library/desktop/SidebarListPlan.h"

#include <QAbstractListModel>
#include <QSet>
#include <QStringList>

#include <optional>

namespace app {

// The rows of the sidebar's list for one SidebarListPlan, top to bottom:
// the refresh indicator, pending items, uploads, imports, files and the
// load-more row. A new plan changes only the rows it touches (inserts,
// removes, moves, dataChanged); only a switch of the compact form, which
// changes every row's height, resets the model.
class SidebarListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum class Kind { refreshIndicator, pending, upload, import, file, loadMore };
  // The key of a row: its kind and id, as "fileRow_<id>".
  static constexpr int keyRole = Qt::UserRole + 1;

  // How file rows are marked; the same for every row of a plan.
  struct FileMarks {
    std::optional<QString> selectedFileId;  // the recording the content panel shows
    QStringList checkedIds;                 // chosen in selection mode
    bool isCompact = false;
  };

  explicit SidebarListModel(QObject* parent = nullptr);

  void setPlan(const SidebarListPlan& plan, bool showsRefreshIndicator, const FileMarks& marks);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  Kind kindAt(int row) const;
  QString keyAt(int row) const;
  // -1 when absent.
  int rowOf(const QString& key) const;
  QStringList keys() const;
  bool isCompact() const { return marks_.isCompact; }

  // The row's data; only for a row of that kind.
  const PendingItem& pendingAt(int row) const { return pending_[row - pendingStart()]; }
  bool isLastPending(int row) const { return row - pendingStart() == pending_.size() - 1; }
  const UploadData& uploadAt(int row) const { return uploads_[row - uploadStart()]; }
  const ImportData& importAt(int row) const { return imports_[row - importStart()]; }
  const File& fileAt(int row) const { return *fileRows_[row - fileStart()]; }
  bool isSelected(const File& file) const { return marks_.selectedFileId == file.id; }
  bool isChecked(const File& file) const { return checked_.contains(file.id); }

  // Two files look the same in a row.
  static bool sameFile(const File& a, const File& b);
  static bool samePending(const PendingItem& a, const PendingItem& b);

 private:
  int pendingStart() const { return refresh_ ? 1 : 0; }
  int uploadStart() const { return pendingStart() + int(pending_.size()); }
  int importStart() const { return uploadStart() + int(uploads_.size()); }
  int fileStart() const { return importStart() + int(imports_.size()); }
  int loadMoreRow() const { return fileStart() + int(fileRows_.size()); }

  void setFlagRow(bool& shown, bool show, int row);
  template <typename T, typename KeyOf, typename Same>
  void sync(int start, QList<T>& rows, const QList<T>& next, KeyOf keyOf, Same same);
  void markFiles(const FileMarks& marks);

  bool refresh_ = false;
  QList<PendingItem> pending_;
  QList<UploadData> uploads_;
  QList<ImportData> imports_;
  QList<File> files_;  // shares the library's list while it is unchanged
  // The file rows, into files_: moving a pointer is cheap, copying a file is not.
  QList<const File*> fileRows_;
  bool loadMore_ = false;
  FileMarks marks_;
  QSet<QString> checked_;
};

}  // namespace app
