/*
 * Centres a progress ring in a layout and keeps it in the theme's primary colour.
 */
#include "features/detail/ContentSkeleton.h"

#include "theme.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QVBoxLayout>

namespace app {

ContentSkeleton::ContentSkeleton(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("contentSkeleton"));
  auto* ring = ProgressRing::forScreen(this);
  ring->setObjectName(QStringLiteral("contentSkeletonSpinner"));
  const auto tint = [ring] { ring->setColor(ThemeController::current().colors.primary); };
  // The ring is the connection's context, so the lambda holding its pointer is dropped when the
  // ring goes.
  connect(&ThemeController::instance(), &ThemeController::changed, ring, tint);
  tint();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(ring, 0, Qt::AlignCenter);
}

}  // namespace app
