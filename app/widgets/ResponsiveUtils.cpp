/*
 * Looks up the width of a widget's window for the layout rules; a null widget counts as width 0,
 * which is below both thresholds.
 */
#include "widgets/ResponsiveUtils.h"

#include <QWidget>

namespace app {

qreal ResponsiveUtils::windowWidth(const QWidget* context) {
  const QWidget* window = context ? context->window() : nullptr;
  return window ? window->width() : 0;
}

bool ResponsiveUtils::shouldShowSidebarLayout(const QWidget* context) {
  return shouldShowSidebarLayout(windowWidth(context));
}

bool ResponsiveUtils::isDesktop(const QWidget* context) { return isDesktop(windowWidth(context)); }

QCoro::Task<> ResponsiveUtils::initializeIPadDetection() {
  isIPad_ = false;
  co_return;
}

}  // namespace app
