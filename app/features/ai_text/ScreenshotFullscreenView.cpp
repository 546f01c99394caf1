/*
 * Fills a dialog route with one scaled picture and paints black itself while that picture is
 * missing, loading or failed. The image child's state drives the display: a change toggles the
 * ring and repaints, and paintEvent then picks what to draw. With an empty address neither image
 * nor ring is made, so the handlers test for them. The button and a tap both end in the same route
 * pop.
 */
#include "features/ai_text/ScreenshotFullscreenView.h"

#include "widgets/DialogRoute.h"
#include "widgets/ErrorHandlingNetworkImage.h"
#include "widgets/Glyph.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>

namespace app {
namespace {

constexpr int kCloseSize = 32;

}  // namespace

ScreenshotFullscreenView::ScreenshotFullscreenView(const QString& imageUrl, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("screenshotFullscreen"));
  if (!imageUrl.isEmpty()) {
    image_ = new ErrorHandlingNetworkImage(imageUrl, this);
    image_->setObjectName(QStringLiteral("screenshotFullscreenImage"));
    image_->setFit(ErrorHandlingNetworkImage::Fit::contain);
    image_->setShowDefaultPlaceholder(false);
    // Mouse events pass through the picture, so a tap on it lands on this view, whose release
    // handler closes it.
    image_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* spinner = new ProgressRing(28, 3, this);
    spinner->setColor(Qt::white);
    spinner->setObjectName(QStringLiteral("screenshotFullscreenSpinner"));
    spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(image_, &ErrorHandlingNetworkImage::stateChanged, this, [this, spinner](ErrorHandlingNetworkImage::State s) {
      spinner->setVisible(s == ErrorHandlingNetworkImage::State::loading);
      update();
    });
    // The image may have left loading before the connection was made, so the ring takes the
    // present state once by hand.
    spinner->setVisible(image_->state() == ErrorHandlingNetworkImage::State::loading);
  }
  auto* close = new QToolButton(this);
  close->setObjectName(QStringLiteral("screenshotFullscreenClose"));
  close->setAutoRaise(true);
  close->setToolTip(QStringLiteral("Close"));
  close->setIconSize(QSize(20, 20));
  close->setIcon(QIcon(glyphPixmap(Glyph::close, 20, Qt::white, devicePixelRatioF())));
  close->resize(kCloseSize, kCloseSize);
  // The local button hides the method of the same name here, hence this->.
  connect(close, &QToolButton::clicked, this, [this] { this->close(); });
  closeButton_ = close;
}

void ScreenshotFullscreenView::open(QWidget* context, const QString& imageUrl) {
  DialogRoute::Options options;
  options.barrierColor = QColor(0, 0, 0, int(255 * 0.85));
  DialogRoute::push(context, new ScreenshotFullscreenView(imageUrl), options);
}

QSize ScreenshotFullscreenView::sizeHint() const {
  // Without a parent there is nothing to measure. A parent of 1000 by 700 gives 968 by 668.
  if (!parentWidget()) return {640, 360};
  return parentWidget()->size() - QSize(2 * kInset, 2 * kInset);
}

void ScreenshotFullscreenView::resizeEvent(QResizeEvent*) {
  if (image_) image_->setGeometry(rect());
  if (auto* spinner = findChild<ProgressRing*>()) {
    // 14 is half the ring's size of 28, which centres it.
    spinner->setGeometry(QRect(QPoint(0, 0), spinner->sizeHint()).translated(rect().center() - QPoint(14, 14)));
  }
  closeButton_->move(width() - kInset - kCloseSize, kInset);
  closeButton_->raise();
}

void ScreenshotFullscreenView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const bool shown = image_ && image_->state() == ErrorHandlingNetworkImage::State::loaded;
  // A loaded picture is drawn by the child, and what it leaves free stays unpainted.
  if (shown) return;
  painter.fillRect(rect(), Qt::black);
  if (!image_) {
    painter.setPen(Qt::white);
    painter.setFont(ThemeController::current().text.bodyMedium.font());
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Image not available"));
  } else if (image_->state() == ErrorHandlingNetworkImage::State::failed) {
    paintGlyph(painter, Glyph::errorOutline, QRectF(rect()), 40, Qt::white);
  }
}

// Taken, so the release comes here and not to the scrim behind.
void ScreenshotFullscreenView::mousePressEvent(QMouseEvent* event) { event->accept(); }

void ScreenshotFullscreenView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) close();
}

// Hides QWidget::close, so closing pops the route instead of just hiding this widget.
void ScreenshotFullscreenView::close() { DialogRoute::pop(this); }

}  // namespace app
