#pragma once

#include "services/models/File.h"

#include <QAbstractButton>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <functional>

namespace app {

class FilesPopoverOverlay;
class ProgressRing;

// Names the recordings chosen for the next question: a rounded chip with a
// spinner (a chosen recording not known yet, or the service choosing) or a
// recording icon, and a one-line label; a tap opens the list of them
// (FilesPopoverOverlay) where each can be removed. Shows nothing when
// nothing is chosen and the service is not choosing. Holds no Ask AI state:
// the owner sets the values on every redraw. UI thread only.
class SelectedFilesChip : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kMaxLabelWidth = 120;

  SelectedFilesChip(std::function<void(const QString& id)> onRemove, QWidget* parent = nullptr);

  // `unavailable`: ids whose recording could not be fetched; they load no more.
  void setValues(QStringList ids, QHash<QString, File> cache, bool autoSearching, QSet<QString> unavailable = {});

  // --- decided without a screen ---
  static QString chipLabel(const QStringList& ids, const QHash<QString, File>& cache, bool autoSearching,
                           const QSet<QString>& unavailable = {});
  static bool showsSpinner(const QStringList& ids, const QHash<QString, File>& cache, bool autoSearching,
                           const QSet<QString>& unavailable = {});
  static bool isShown(const QStringList& ids, bool autoSearching) { return autoSearching || !ids.isEmpty(); }
  QString label() const { return chipLabel(ids_, cache_, autoSearching_, unavailable_); }

  // Opens the popover over the window with the ids held now.
  FilesPopoverOverlay* openPopover();
  FilesPopoverOverlay* popover() const { return popover_; }

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  std::function<void(const QString&)> onRemove_;
  QStringList ids_;
  QHash<QString, File> cache_;
  QSet<QString> unavailable_;
  bool autoSearching_ = false;
  ProgressRing* spinner_ = nullptr;
  QPointer<FilesPopoverOverlay> popover_;
};

}  // namespace app
