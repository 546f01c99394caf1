#pragma once

#include <QStyledItemDelegate>

namespace app {

// Draws one row of the add-files picker (AddFilesListModel): a square tile
// (accent with a check mark when chosen or locked, else the thumbnail once
// loaded, else an audio or video sign), the name on one line, and below it
// "Current file" or the duration.
// The spinner row draws a turning arc. UI thread only.
class FileListItemDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 56;
  static constexpr int kTileSize = 40;

  // `compact`: the sheet's smaller text.
  explicit FileListItemDelegate(bool compact, QObject* parent = nullptr);

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // The spinner's angle, moved on by its owner while the spinner row shows.
  void setSpinnerAngle(int degrees) { angle_ = degrees; }
  int spinnerAngle() const { return angle_; }

 private:
  bool compact_;
  int angle_ = 0;
};

}  // namespace app
