/*
 * Paints one pixmap, clipped to a rounded square in the middle of the contents area, and only
 * while the provider is idle. The constructor loads the pixmap, the provider's change signal asks
 * for a repaint, and paintEvent() takes its geometry from iconRect().
 */
#include "features/desktop_integration/OnboardingCarouselPage.h"

#include "features/desktop_integration/DesktopIntegrationMetrics.h"
#include "features/desktop_integration/OnboardingProvider.h"
#include "theme.h"

#include <QPainter>
#include <QPainterPath>

// Resources of a library are registered only when something names them.
static void initOnboardingResources() { Q_INIT_RESOURCE(onboarding); }

namespace app {

namespace {
using Metrics = DesktopIntegrationMetrics::OnboardingPage;
}  // namespace

OnboardingCarouselPage::OnboardingCarouselPage(QWidget* parent)
    : QWidget(parent), provider_(new OnboardingProvider(this)) {
  setObjectName(QStringLiteral("onboardingCarouselPage"));
  // Must come before the pixmap is loaded: without the registration the path finds nothing, and a
  // null icon paints nothing.
  initOnboardingResources();
  icon_ = QPixmap(QString::fromLatin1(kIconResource));
  setContentsMargins(Metrics::sideSpace, 0, Metrics::sideSpace, 0);
  connect(provider_, &OnboardingProvider::changed, this, qOverload<>(&QWidget::update));
}

// QRect::center() rounds down for even sizes, hence the + 1: in an area 400 wide from x = 0 the
// centre is 199, so the icon starts at 160 and leaves 160 on both sides.
QRect OnboardingCarouselPage::iconRect() const {
  const QRect area = contentsRect();
  return {area.center().x() - Metrics::icon / 2 + 1, area.center().y() - Metrics::icon / 2 + 1, Metrics::icon,
          Metrics::icon};
}

void OnboardingCarouselPage::paintEvent(QPaintEvent*) {
  if (provider_->state() != OnboardingProvider::State::idle || icon_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRect target = iconRect();
  QPainterPath clip;
  clip.addRoundedRect(QRectF(target), Metrics::iconRadius, Metrics::iconRadius);
  painter.setClipPath(clip);
  // Scaled to cover the square.
  const QSize scaled = icon_.size().scaled(target.size(), Qt::KeepAspectRatioByExpanding);
  // A 200 by 100 pixmap becomes 160 by 80 and overhangs the square by 40 on each side, which the
  // clip cuts off.
  painter.drawPixmap(QRect(target.center() - QPoint(scaled.width() / 2, scaled.height() / 2) + QPoint(1, 1), scaled),
                     icon_);
}

}  // namespace app
