#pragma once

#include <QWidget>

class QLabel;

namespace app {

class IconButton;
class ProgressRing;
class RowLabel;

// One backup of the storage screen: the play control, the name, and an
// upload icon (a spinner while it uploads). A tap elsewhere on the row
// uploads it again; dragging the row left reveals a red delete action a
// quarter of the row wide, which a right-click menu offers as well.
class StorageBackupRow : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 52;
  // How far a drag must go, as a share of the action's width, to leave it open.
  static constexpr double kOpenThreshold = 0.5;

  StorageBackupRow(QString id, const QString& name, bool desktop, QWidget* parent = nullptr);

  const QString& id() const { return id_; }
  void setPlaying(bool playing);
  void setUploading(bool uploading);
  bool isUploading() const { return uploading_; }
  bool actionsOpen() const { return offset_ != 0; }
  void closeActions();
  void openActions();
  int actionWidth() const { return width() / 4; }

  QSize sizeHint() const override;

 signals:
  void playPressed();
  void uploadPressed();
  void deletePressed();
  void actionsOpened();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void setOffset(int offset);
  QRect actionRect() const;

  QString id_;
  QWidget* front_;
  IconButton* play_;
  RowLabel* name_;
  QLabel* uploadIcon_;
  ProgressRing* spinner_;
  bool uploading_ = false;
  int offset_ = 0;  // 0 or negative: how far the front is pulled left
  int pressX_ = 0;
  int pressOffset_ = 0;
  bool pressed_ = false;
  bool dragged_ = false;
};

}  // namespace app
