/*
 * Lays a child widget over the whole window, dims what is below it and slides a panel of speed
 * rows up from the bottom edge. One animation value drives both the panel's position and the
 * dimming; place() works out the geometry again on each tick and each resize of the window. A
 * chosen row hands its speed to the callback and then closes the sheet, which deletes itself.
 */
#include "features/player/SpeedSheet.h"

#include "features/library/LibraryMetrics.h"
#include "features/player/PlayerFormKit.h"
#include "widgets/ThemeController.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {
namespace {
constexpr int kRowHeight = 48;
}

// The sheet is a child of the window, not of the context, so it could outlive the form that opened
// it; the connection to destroyed ends it then.
SpeedSheet* SpeedSheet::open(QWidget* context, std::function<void(double)> onSpeed) {
  QWidget* window = context->window();
  auto* sheet = new SpeedSheet(window, std::move(onSpeed));
  // The choice goes to the form that opened it: the sheet goes with it.
  connect(context, &QObject::destroyed, sheet, [sheet] {
    // Emptied before the close, because the delete that follows a close comes later through the
    // event loop.
    sheet->onSpeed_ = nullptr;
    sheet->close();
  });
  sheet->show();
  sheet->raise();
  return sheet;
}

QString SpeedSheet::labelFor(double speed) {
  if (speed == 1.0) return QStringLiteral("Normal");
  return QString::number(speed, 'f', 1) + QLatin1Char('x');
}

SpeedSheet::SpeedSheet(QWidget* window, std::function<void(double)> onSpeed)
    : QWidget(window), onSpeed_(std::move(onSpeed)) {
  setObjectName(QStringLiteral("speedSheet"));
  setAttribute(Qt::WA_DeleteOnClose);
  const Theme& theme = ThemeController::current();
  panel_ = new QWidget(this);
  panel_->setObjectName(QStringLiteral("speedSheetPanel"));
  panel_->setAutoFillBackground(true);
  QPalette pal = panel_->palette();
  pal.setColor(QPalette::Window, theme.colors.surface);
  panel_->setPalette(pal);
  auto* column = new QVBoxLayout(panel_);
  column->setContentsMargins(16, 8, 16, 16);
  column->setSpacing(0);
  auto* handle = new QWidget(panel_);
  handle->setObjectName(QStringLiteral("speedSheetHandle"));
  handle->setFixedSize(36, 4);
  QColor handleColor = theme.colors.text;
  handleColor.setAlphaF(0.25);
  handle->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(handleColor.name(QColor::HexArgb)));
  column->addWidget(handle, 0, Qt::AlignHCenter);
  column->addSpacing(12);
  auto* title = playerkit::label(QStringLiteral("speedSheetTitle"), 17, QFont::DemiBold, panel_);
  title->setText(QStringLiteral("Playback Speed"));
  title->setAlignment(Qt::AlignCenter);
  playerkit::tint(title, theme.colors.text);
  column->addWidget(title);
  column->addSpacing(8);
  for (double speed : kSpeeds) {
    auto* row = new QPushButton(labelFor(speed), panel_);
    row->setObjectName(QStringLiteral("speedRow_%1").arg(QString::number(speed, 'f', 1)));
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setFixedHeight(kRowHeight);
    row->setStyleSheet(QStringLiteral("QPushButton { color: %1; font-size: 16px; border: none; background: transparent; }"
                                      "QPushButton:hover { background: %2; border-radius: 8px; }")
                           .arg(theme.colors.text.name(),
                                LibraryMetrics::Row::hoverTint(theme).name(QColor::HexArgb)));
    connect(row, &QPushButton::clicked, this, [this, speed] {
      // The callback may be empty, and calling an empty std::function throws.
      if (onSpeed_) onSpeed_(speed);
      close();
    });
    column->addWidget(row);
  }
  // A child is not told when its parent is resized, so the sheet watches the window's events.
  window->installEventFilter(this);
  rise_.setOnTick([this] { place(); });
  place();
  rise_.forward();
}

// In an 800 by 600 window with a panel 300 high, w is 480 and x is 160; y is 450 at an eased value
// of 0.5 and 300 at 1. The panel keeps its full height throughout, and the part below the window's
// edge is clipped.
void SpeedSheet::place() {
  QWidget* window = parentWidget();
  setGeometry(window->rect());
  const int h = panel_->sizeHint().height();
  const int w = qMin(width(), 480);
  const qreal t = AnimationController::transform(AnimationController::Curve::easeOut, rise_.value());
  panel_->setGeometry((width() - w) / 2, height() - int(h * t), w, h);
  update();
}

// Hides QWidget::close(), which is not virtual: a close made through a QWidget pointer does not
// pass here. Without the filter, a resize between the close and the delete no longer moves the
// sheet.
void SpeedSheet::close() {
  if (parentWidget()) parentWidget()->removeEventFilter(this);
  QWidget::close();
}

bool SpeedSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) place();
  return QWidget::eventFilter(watched, event);
}

void SpeedSheet::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QColor veil(0, 0, 0);
  // Uses the plain animation value, not the eased one: halfway through, the alpha is 0.2.
  veil.setAlphaF(0.4 * rise_.value());
  p.fillRect(rect(), veil);
}

void SpeedSheet::mousePressEvent(QMouseEvent* event) {
  // Presses the panel does not take, such as those between its rows, travel up to the sheet, so
  // the position decides whether the barrier was hit.
  if (!panel_->geometry().contains(event->position().toPoint())) close();
}

}  // namespace app
