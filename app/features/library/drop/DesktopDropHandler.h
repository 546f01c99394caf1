#pragma once

#include "features/library/drop/DroppedFile.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <QCoroTask>

class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QMimeData;
class QWidget;

namespace app {

class LibraryProvider;
class TeamProvider;
class UploadProvider;

// Imports media files dropped on the content panel. The panel forwards its
// drag events; the handler answers them, keeps the dragging flag for the
// overlay and, on a drop, checks the files and starts their uploads into
// the open folder of the selected team. Nothing is kept between drops.
class DesktopDropHandler : public QObject {
  Q_OBJECT

 public:
  DesktopDropHandler(LibraryProvider& library, const TeamProvider& teams, UploadProvider& uploads,
                     QObject* parent = nullptr);

  // The panel's drag events, as it receives them. A drop over `view` runs
  // handleDropWithPaths without waiting for it.
  void dragEnterEvent(QDragEnterEvent* event);
  void dragMoveEvent(QDragMoveEvent* event);
  void dragLeaveEvent(QDragLeaveEvent* event);
  void dropEvent(QDropEvent* event, QWidget* view);
  bool isDragging() const { return dragging_; }

  // The local files a drop carries, in order; duplicates stay.
  static QStringList extractFilePaths(const QMimeData* mime);
  // The number of files handed to the upload; 0 when none was.
  QCoro::Task<int> handleDropWithPaths(QStringList paths, QWidget* context);
  // "1 video", "1 audio file", "2 videos, 3 audio files".
  static QString buildFileDescription(const QList<DroppedFile>& files);

 signals:
  void draggingChanged(bool dragging);

 private:
  void setDragging(bool dragging);

  LibraryProvider& library_;
  const TeamProvider& teams_;
  UploadProvider& uploads_;
  bool dragging_ = false;
};

}  // namespace app
