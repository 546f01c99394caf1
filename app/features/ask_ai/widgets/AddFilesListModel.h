#pragma once

#include "services/models/File.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>

namespace app {

// The rows of the add-files picker: one per recording, chosen and locked
// marks included, and one spinner row at the end while a next page loads.
// The delegate (FileListItemDelegate) draws them. UI thread only.
class AddFilesListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    FileIdRole = Qt::UserRole + 1,
    NameRole,
    SecondLineRole,
    ChosenRole,
    LockedRole,
    AudioOnlyRole,
    SpinnerRole,
    ThumbnailRole,  // the picture once loaded; asking for it starts the load
  };
  // Pictures kept at once; past it the oldest set is dropped and loaded again when shown.
  static constexpr int kMaxThumbnails = 200;
  // The stored size of a picture: the tile at twice its points.
  static constexpr int kThumbnailPixels = 80;

  explicit AddFilesListModel(QObject* parent = nullptr);

  // Replaced whole on every redraw of the picker.
  void setRows(QList<File> files, QSet<QString> chosen, QSet<QString> locked, bool loadingMore);
  const QList<File>& files() const { return files_; }
  bool hasSpinnerRow() const { return loadingMore_; }

  // "Untitled" for a recording without a name.
  static QString displayName(const File& file);
  // "Current file" when locked, else the duration, else nothing.
  static QString secondLine(const File& file, bool locked);
  // Whole seconds: "5:07" under an hour, else "1:02:03".
  static QString formatDuration(double seconds);

  int thumbnailCount() const { return int(thumbnails_.size()); }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  QList<File> files_;
  QSet<QString> chosen_;
  QSet<QString> locked_;
  bool loadingMore_ = false;

  // Only the rows a view draws ask for their picture, so only they load one.
  void requestThumbnail(const QString& url) const;
  QCoro::Task<> loadThumbnail(QString url);
  mutable QSet<QString> requested_;
  QHash<QString, QImage> thumbnails_;  // by URL
};

}  // namespace app
