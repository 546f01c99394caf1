/*
 * Turns pointer positions into seek targets and paints how far the recording is played and
 * buffered. A press just records its place; moves beyond the drag distance write a preview into
 * the shared player state; the release seeks, to that preview after a drag or to the pointer after
 * a click. The preview lives in the state and not in the bar, so playedFraction() can show it in
 * place of the controller's position until the seek reports back.
 */
#include "features/player/VideoProgressBar.h"

#include "features/player/MediaPlayerState.h"
#include "features/player/PlayerPalette.h"
#include "widgets/ThemeController.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

namespace app {

VideoProgressBar::VideoProgressBar(MediaPlayerState& state, QWidget* parent) : QWidget(parent), state_(state) {
  setObjectName(QStringLiteral("videoProgressBar"));
  setFixedHeight(kHeight);
  setCursor(Qt::PointingHandCursor);
  setMinimumWidth(0);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// On a bar 200 wide with 60 000 ms, x = 50 gives 15 000; x = -5 gives 0 and x = 250 gives 60 000,
// so a drag may leave the bar.
std::optional<qint64> VideoProgressBar::targetFor(double x, double width, qint64 durationMs) {
  if (width <= 0) return std::nullopt;
  return qint64(double(durationMs) * qBound(0.0, x, width) / width);
}

double VideoProgressBar::fraction(qint64 positionMs, qint64 durationMs) {
  if (durationMs < 1) return 0;
  return qBound(0.0, double(positionMs) / double(durationMs), 1.0);
}

double VideoProgressBar::playedFraction() const {
  VideoController* c = state_.videoController();
  const qint64 duration = c ? c->value().durationMs : 0;
  qint64 position = c ? c->value().positionMs : 0;
  if (state_.isDraggingProgress() && state_.dragPosition()) position = *state_.dragPosition();
  return fraction(position, duration);
}

double VideoProgressBar::bufferedFraction() const {
  VideoController* c = state_.videoController();
  if (!c || c->value().durationMs <= 0) return 0;
  return fraction(c->value().bufferedEndMs, c->value().durationMs);
}

bool VideoProgressBar::controllerReady() const {
  return state_.videoController() && state_.videoController()->value().initialized;
}

// Callers must have checked controllerReady(), as the controller is used without a test. The
// preview is set before the seek so that the thumb stays at the target while the controller still
// reports the old position.
void VideoProgressBar::seekTo(qint64 target) {
  state_.setDragPreview(target);
  QPointer<VideoProgressBar> self(this);
  MediaPlayerState* state = &state_;
  state_.videoController()->seekTo(target, [self, state] {
    // The state is read only while the bar still exists, and a disposed state is left alone.
    if (self && !state->isDisposed()) state->setDragPreview(std::nullopt);
  });
}

void VideoProgressBar::mousePressEvent(QMouseEvent* event) {
  pressed_ = true;
  dragging_ = false;
  pressX_ = event->position().x();
  event->accept();
}

void VideoProgressBar::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) {
    event->ignore();
    return;
  }
  // Once a drag has begun the distance no longer counts, so moving back near the press point still
  // updates the preview.
  if (!dragging_ && qAbs(event->position().x() - pressX_) < QApplication::startDragDistance()) return;
  dragging_ = true;
  // dragging_ is already set here, so a drag over an unready controller does not turn into a click
  // at release.
  if (!controllerReady()) return;
  if (const auto t = targetFor(event->position().x(), width(), state_.videoController()->value().durationMs)) {
    state_.setDragPreview(*t);
  }
}

void VideoProgressBar::mouseReleaseEvent(QMouseEvent* event) {
  if (!pressed_) return;
  pressed_ = false;
  if (dragging_) {
    dragging_ = false;
    // Seeks to the last preview rather than to the release point; without a preview there is
    // nothing to seek to.
    if (controllerReady() && state_.dragPosition()) seekTo(*state_.dragPosition());
    return;
  }
  if (!controllerReady()) return;
  if (const auto t = targetFor(event->position().x(), width(), state_.videoController()->value().durationMs)) {
    seekTo(*t);
  }
}

void VideoProgressBar::refresh() {
  // A tick of a long recording moves the thumb by a small part of a pixel.
  const QPoint drawn(qRound(playedFraction() * width() * 2), qRound(bufferedFraction() * width() * 2));
  if (drawn == painted_) return;
  painted_ = drawn;
  update();
}

void VideoProgressBar::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void VideoProgressBar::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void VideoProgressBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double w = width();
  const double trackH = hovered_ ? 4 : 3;
  const QRectF track(0, (height() - trackH) / 2, w, trackH);
  p.setPen(Qt::NoPen);
  p.setBrush(PlayerPalette::track());
  p.drawRoundedRect(track, trackH / 2, trackH / 2);
  if (const double b = bufferedFraction(); b > 0) {
    p.setBrush(PlayerPalette::buffered());
    p.drawRoundedRect(QRectF(track.left(), track.top(), w * b, trackH), trackH / 2, trackH / 2);
  }
  const QColor primary = PlayerPalette::primary(ThemeController::current());
  const double played = playedFraction();
  if (played > 0) {
    p.setBrush(primary);
    p.drawRoundedRect(QRectF(track.left(), track.top(), w * played, trackH), trackH / 2, trackH / 2);
  }
  if (w > 0) {
    const double x = qBound(0.0, played * w, w);
    p.setBrush(primary);
    // A radius of 6 fills the bar's fixed height of 12.
    p.drawEllipse(QPointF(x, height() / 2.0), 6, 6);
  }
}

}  // namespace app
