/*
 * Builds a row out of two layers: an opaque front widget with the controls, and behind it the
 * delete strip that the row paints itself. Press, move and release turn a horizontal drag into an
 * offset, and setOffset() is the one place that moves the front. Release decides between leaving
 * the strip open, closing it, deleting and uploading. The row itself does none of that work: it
 * emits signals, and its owner sends the state back through setPlaying() and setUploading().
 */
#include "features/storage/StorageBackupRow.h"

#include "features/library/rows/RowLabel.h"
#include "widgets/settings_kit/SettingsStyles.h"
#include "widgets/ContextMenu.h"
#include "widgets/Glyph.h"
#include "widgets/IconButton.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace app {
namespace {

constexpr int kDragSlop = 6;  // a press that moves less is a tap
constexpr int kGlyph = 18;

}  // namespace

StorageBackupRow::StorageBackupRow(QString id, const QString& name, bool desktop, QWidget* parent)
    : QWidget(parent), id_(std::move(id)) {
  setObjectName(QStringLiteral("storageRow-") + id_);
  setAccessibleName(name);
  setCursor(Qt::PointingHandCursor);
  front_ = new QWidget(this);
  front_->setObjectName(QStringLiteral("storageRowFront"));
  // The strip behind is painted at its full width even during a short drag, so the front must be
  // opaque to hide the rest of it.
  front_->setAutoFillBackground(true);
  auto* row = new QHBoxLayout(front_);
  const int pad = SettingsStyles::cardPadding(desktop);
  row->setContentsMargins(pad - 6, 0, pad, 0);
  row->setSpacing(8);
  play_ = new IconButton(Glyph::play, QStringLiteral("Play"), [this] { emit playPressed(); }, front_);
  play_->setObjectName(QStringLiteral("storagePlayButton"));
  row->addWidget(play_);
  // Fitted as the library's rows are, so a narrow row keeps the recording's minute.
  name_ = new RowLabel(SettingsStyles::titleSize(desktop), QFont::Normal, [](const Theme& t) { return t.colors.text; },
                       front_);
  name_->setObjectName(QStringLiteral("storageRowName"));
  name_->setMinimumWidth(40);
  name_->setText(name);
  front_->setToolTip(name);
  row->addWidget(name_, 1);
  spinner_ = new ProgressRing(16, 2, front_);
  spinner_->setObjectName(QStringLiteral("storageUploadSpinner"));
  spinner_->hide();
  row->addWidget(spinner_);
  uploadIcon_ = new QLabel(front_);
  uploadIcon_->setObjectName(QStringLiteral("storageUploadIcon"));
  row->addWidget(uploadIcon_);

  // The palette and the pixmap hold fixed colours, so they are made again on each theme change;
  // the first call is made by hand below.
  const auto apply = [this] {
    const Theme& theme = ThemeController::current();
    QPalette p = front_->palette();
    p.setColor(QPalette::Window, SettingsStyles::cardFill(theme));
    p.setColor(QPalette::WindowText, theme.colors.text);
    front_->setPalette(p);
    uploadIcon_->setPixmap(glyphPixmap(Glyph::upload, kGlyph, SettingsStyles::dimmedText(theme), devicePixelRatioF()));
    update();
  };
  connect(&ThemeController::instance(), &ThemeController::changed, this, apply);
  apply();
}

QSize StorageBackupRow::sizeHint() const { return {320, kHeight}; }

void StorageBackupRow::setPlaying(bool playing) {
  play_->setGlyph(playing ? Glyph::stop : Glyph::play);
  play_->setToolTip(playing ? QStringLiteral("Stop") : QStringLiteral("Play"));
}

void StorageBackupRow::setUploading(bool uploading) {
  uploading_ = uploading;
  spinner_->setVisible(uploading);
  uploadIcon_->setVisible(!uploading);
  setCursor(uploading ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

QRect StorageBackupRow::actionRect() const { return {width() - actionWidth(), 0, actionWidth(), height()}; }

void StorageBackupRow::setOffset(int offset) {
  // In a row 400 wide the offset stays between -100 and 0, so the front can go no further than the
  // strip and never to the right.
  offset_ = std::clamp(offset, -actionWidth(), 0);
  // The front keeps the row's full width and slides, which uncovers the strip at the right edge.
  front_->setGeometry(offset_, 0, width(), height());
  update();
}

void StorageBackupRow::openActions() {
  setOffset(-actionWidth());
  // Lets the owner close the other rows.
  emit actionsOpened();
}

void StorageBackupRow::closeActions() { setOffset(0); }

// No layout manages the front, so this call also gives it its size. An open row is put at the new
// quarter of the width, since the old offset no longer fits.
void StorageBackupRow::resizeEvent(QResizeEvent*) { setOffset(offset_ == 0 ? 0 : -actionWidth()); }

void StorageBackupRow::paintEvent(QPaintEvent*) {
  if (offset_ == 0) return;
  const Theme& theme = ThemeController::current();
  QPainter p(this);
  p.fillRect(actionRect(), theme.colors.error);
  paintGlyph(p, Glyph::trash, QRectF(actionRect()), kGlyph, theme.colors.onPrimary);
}

void StorageBackupRow::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressed_ = true;
  dragged_ = false;
  pressX_ = int(event->position().x());
  // Drags count from here, so an open row can be pulled shut again without a jump.
  pressOffset_ = offset_;
  event->accept();
}

void StorageBackupRow::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) return;
  const int dx = int(event->position().x()) - pressX_;
  // Once the slop is passed, dragged_ stays set, and moving back near the start still moves the
  // row and does not turn into a tap.
  if (!dragged_ && std::abs(dx) < kDragSlop) return;
  dragged_ = true;
  setOffset(pressOffset_ + dx);
}

void StorageBackupRow::mouseReleaseEvent(QMouseEvent* event) {
  if (!pressed_ || event->button() != Qt::LeftButton) return;
  pressed_ = false;
  if (dragged_) {
    // With an action 100 wide, letting go at -50 opens it and at -49 closes it.
    if (-offset_ >= actionWidth() * kOpenThreshold) {
      openActions();
    } else {
      closeActions();
    }
    return;
  }
  if (offset_ != 0) {
    // The revealed action deletes; a tap elsewhere only closes it.
    const bool onAction = actionRect().contains(event->position().toPoint());
    closeActions();
    if (onAction) emit deletePressed();
    return;
  }
  // A tap during an upload is dropped, so it cannot start a second one.
  if (!uploading_) emit uploadPressed();
}

void StorageBackupRow::contextMenuEvent(QContextMenuEvent* event) {
  ContextMenu menu(this);
  menu.setObjectName(QStringLiteral("storageRowMenu"));
  QAction* upload = menu.addAction(QStringLiteral("Upload Again"));
  // The same rule as for a tap: no second upload while one runs. Both entries emit the signals the
  // row's gestures emit, so the owner handles them in one way.
  upload->setEnabled(!uploading_);
  QAction* remove = menu.addDestructiveAction(QStringLiteral("Delete"));
  QAction* chosen = menu.exec(event->globalPos());
  if (chosen == upload) emit uploadPressed();
  if (chosen == remove) emit deletePressed();
}

}  // namespace app
