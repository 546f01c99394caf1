/*
 * A push button that paints itself as a pill and can fill from the left to show progress.
 * setProgress() stores the value and asks for a repaint; paintEvent() layers the pill, the fill
 * and the label in that order, so the text stays on top.
 */
#include "features/desktop_integration/OnboardingProgressButton.h"

#include "features/desktop_integration/DesktopIntegrationMetrics.h"
#include "theme.h"
#include "widgets/ThemeController.h"

#include <QPainter>
#include <QPainterPath>

namespace app {
namespace {
using Metrics = DesktopIntegrationMetrics::OnboardingSheet;
}  // namespace

OnboardingProgressButton::OnboardingProgressButton(QWidget* parent) : QAbstractButton(parent) {
  setText(QStringLiteral("Continue"));
  setCursor(Qt::PointingHandCursor);
}

// Clamping comes before the comparison, so 1.2 followed by 1.5 is 1.0 twice and repaints once. An
// empty value means no fill is drawn.
void OnboardingProgressButton::setProgress(std::optional<double> progress) {
  if (progress) progress = qBound(0.0, *progress, 1.0);
  if (progress == progress_) return;
  progress_ = progress;
  update();
}

QSize OnboardingProgressButton::sizeHint() const { return {Metrics::buttonWidth, Metrics::buttonHeight}; }

void OnboardingProgressButton::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF r(rect());
  QPainterPath pill;
  pill.addRoundedRect(r, r.height() / 2, r.height() / 2);
  painter.fillPath(pill, isEnabled() ? theme.colors.primary : Theme::faded(theme.colors.primary, 0.4));
  if (progress_) {
    painter.save();
    // The clip keeps the fill inside the rounded ends: at 0.5 a button 320 wide gets a 160 wide
    // rectangle. restore() lifts it before the label.
    painter.setClipPath(pill);
    painter.fillRect(QRectF(r.left(), r.top(), r.width() * *progress_, r.height()),
                     Theme::faded(theme.colors.onPrimary, 0.25));
    painter.restore();
  }
  painter.setPen(theme.colors.onPrimary);
  painter.setFont(Theme::font(Metrics::buttonText, QFont::DemiBold));
  painter.drawText(r, Qt::AlignCenter, text());
}

}  // namespace app
