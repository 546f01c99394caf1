/*
 * Draws a video frame in a centred portrait card and reports clicks on it. The controller's
 * signals do no more than ask for a repaint; paintEvent() then reads the controller's state and
 * chooses between spinner, frame and replay mark, so no copy of that state is kept here.
 * cardRect() is shared by painting and hit testing, which keeps the clickable area on the drawn
 * card.
 */
#include "features/desktop_integration/OnboardingVideoCard.h"

#include "features/desktop_integration/DesktopIntegrationMetrics.h"
#include "features/player/VideoController.h"
#include "theme.h"
#include "widgets/Glyph.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace app {
namespace {
using Metrics = DesktopIntegrationMetrics::OnboardingSheet;
}  // namespace

OnboardingVideoCard::OnboardingVideoCard(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("onboardingVideoCard"));
  // A child widget outside any layout; paintEvent() places it and shows or hides it.
  spinner_ = new ProgressRing(Metrics::spinner, Metrics::spinnerStroke, this);
  spinner_->setObjectName(QStringLiteral("onboardingVideoSpinner"));
}

// Drops the connections to the earlier controller first, so its signals no longer repaint this
// card and setting the same one twice does not connect it twice. The QPointer turns null when the
// controller is destroyed.
void OnboardingVideoCard::setVideo(VideoController* video) {
  if (video_) disconnect(video_, nullptr, this, nullptr);
  video_ = video;
  if (video_) {
    connect(video_, &VideoController::changed, this, qOverload<>(&QWidget::update));
    connect(video_, &VideoController::frameChanged, this, qOverload<>(&QWidget::update));
  }
  update();
}

// Takes the full width first and falls back to the full height when that is too tall. For an inner
// area of 300 x 480 the height would be 533, so it becomes 480 and the width 270.
QRect OnboardingVideoCard::cardRect(const QRect& area) {
  const QRect inner = area.adjusted(Metrics::videoSideMargin, 0, -Metrics::videoSideMargin, 0);
  int w = inner.width();
  int h = w * 16 / 9;
  if (h > inner.height()) {
    h = inner.height();
    w = h * 9 / 16;
  }
  // QRect::center() rounds down for even sizes, and the + 1 makes up for it: in 300 x 480 at the
  // origin the centre is (149, 239) and the card starts at (15, 0), 15 pixels from both sides.
  // Sizes below zero, from an area narrower than its margins, become 0.
  return {inner.center().x() - w / 2 + 1, inner.center().y() - h / 2 + 1, qMax(0, w), qMax(0, h)};
}

void OnboardingVideoCard::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  const QRect card = cardRect(rect());
  const bool ready = video_ && video_->value().initialized;
  spinner_->setVisible(!ready);
  spinner_->move(card.center() - QPoint(spinner_->width() / 2, spinner_->height() / 2));
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath clip;
  clip.addRoundedRect(QRectF(card), Metrics::videoRadius, Metrics::videoRadius);
  painter.fillPath(clip, theme.colors.chipFill);
  if (!ready) return;
  const QImage frame = video_->currentFrame();
  if (!frame.isNull()) {
    // Cropped to cover the card.
    const QSizeF scaled = QSizeF(frame.size()).scaled(QSizeF(card.size()), Qt::KeepAspectRatioByExpanding);
    // A 1920 x 1080 frame on a 270 x 480 card scales to about 853 x 480; centring it puts the
    // surplus outside the clip on both sides.
    const QRectF target(QPointF(card.center()) - QPointF(scaled.width() / 2, scaled.height() / 2), scaled);
    painter.setClipPath(clip);
    painter.drawImage(target, frame);
    painter.setClipping(false);
  }
  if (video_->value().completed) {
    const QRect mark(card.center() - QPoint(Metrics::replaySize / 2, Metrics::replaySize / 2),
                     QSize(Metrics::replaySize, Metrics::replaySize));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Theme::faded(Qt::black, 0.45));
    painter.drawEllipse(mark);
    const int glyph = Metrics::replaySize / 2;
    painter.drawPixmap(mark.center() - QPoint(glyph / 2, glyph / 2),
                       glyphPixmap(Glyph::refresh, glyph, Qt::white, devicePixelRatioF()));
  }
}

void OnboardingVideoCard::mouseReleaseEvent(QMouseEvent* event) {
  // The whole rectangle counts, the corners cut off by the rounding included; the side margins do
  // not.
  if (cardRect(rect()).contains(event->position().toPoint())) emit clicked();
}

}  // namespace app
