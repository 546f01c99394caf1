#include "features/desktop_integration/OnboardingCarouselPage.h"

#include "theme.h"
#include "widgets/ThemeController.h"

#include <QApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace app {

namespace {
using Metrics = Theme::OnboardingPage;
}  // namespace

OnboardingCarouselPage::OnboardingCarouselPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("onboardingCarouselPage"));
  const Theme& theme = ThemeController::current();
  auto* layout = new QVBoxLayout(this);
  layout->setSpacing(Metrics::gap);
  layout->addStretch(1);
  auto* icon = new QLabel;
  icon->setObjectName(QStringLiteral("appIcon"));
  icon->setPixmap(QApplication::windowIcon().pixmap(Metrics::icon, Metrics::icon));
  icon->setAlignment(Qt::AlignCenter);
  if (!QApplication::windowIcon().isNull()) layout->addWidget(icon);
  auto* name = new QLabel(QStringLiteral("Vantrel"));
  name->setObjectName(QStringLiteral("appName"));
  name->setAlignment(Qt::AlignCenter);
  name->setFont(theme.text.headlineMedium.font());
  QPalette p = name->palette();
  p.setColor(QPalette::WindowText, theme.colors.text);
  name->setPalette(p);
  layout->addWidget(name);
  layout->addStretch(1);
}

}  // namespace app
