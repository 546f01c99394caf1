#include "features/desktop_integration/OnboardingSheet.h"

#include "theme.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/ThemeController.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace app {

namespace {
using Metrics = Theme::OnboardingSheet;
}  // namespace

OnboardingSheet::OnboardingSheet(std::function<void()> onComplete, bool dismissOnComplete, QWidget* parent)
    : QWidget(parent), onComplete_(std::move(onComplete)), dismissOnComplete_(dismissOnComplete) {
  setObjectName(QStringLiteral("onboardingSheet"));
  const Theme& theme = ThemeController::current();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(Metrics::padding, Metrics::padding, Metrics::padding, Metrics::padding);
  layout->setSpacing(Metrics::gap);
  layout->addStretch(1);
  auto text = [&](const QString& s, const Theme::TextStyle& style) {
    auto* l = new QLabel(s);
    l->setFont(style.font());
    l->setAlignment(Qt::AlignCenter);
    l->setWordWrap(true);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, theme.colors.text);
    l->setPalette(p);
    layout->addWidget(l);
  };
  text(QStringLiteral("Welcome to Vantrel"), theme.text.headlineMedium);
  text(QStringLiteral("Record meetings, your screen and your voice, and let AI take the notes."), theme.text.bodyLarge);
  auto* start = new DesktopModalActionButton(QStringLiteral("Get Started"), [this] { complete(); });
  start->setObjectName(QStringLiteral("onboardingGetStartedButton"));
  layout->addWidget(start, 0, Qt::AlignHCenter);
  layout->addStretch(1);
}

void OnboardingSheet::complete() {
  if (completed_) return;
  completed_ = true;
  if (onComplete_) onComplete_();
  if (dismissOnComplete_) close();
}

void OnboardingSheet::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(rect()), Theme::Modal::radius, Theme::Modal::radius);
  painter.fillPath(path, ThemeController::current().colors.modalBackground);
}

}  // namespace app
