#include "features/desktop_integration/PermissionsOnboardingScreen.h"

#include "theme.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/Glyph.h"
#include "widgets/ThemeController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace app {

namespace {

using Metrics = Theme::Permissions;

QLabel* label(const QString& text, const Theme::TextStyle& style, const QColor& color) {
  auto* l = new QLabel(text);
  l->setFont(style.font());
  l->setWordWrap(true);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, color);
  l->setPalette(p);
  return l;
}

QWidget* card(const QString& title, const QString& text, bool granted) {
  const Theme& theme = ThemeController::current();
  auto* w = new QWidget;
  w->setAutoFillBackground(true);
  QPalette p = w->palette();
  p.setColor(QPalette::Window, theme.colors.surface);
  w->setPalette(p);
  auto* row = new QHBoxLayout(w);
  row->setContentsMargins(Metrics::padding, Metrics::padding, Metrics::padding, Metrics::padding);
  auto* icon = new QLabel;
  icon->setPixmap(glyphPixmap(granted ? Glyph::checkCircle : Glyph::errorOutline, Metrics::glyph,
                              granted ? theme.colors.toastSuccessGlyph : theme.colors.error));
  row->addWidget(icon, 0, Qt::AlignTop);
  auto* texts = new QVBoxLayout;
  texts->addWidget(label(title, theme.text.titleMedium, theme.colors.text));
  texts->addWidget(label(text, theme.text.bodyMedium, theme.colors.onSurface));
  row->addLayout(texts, 1);
  return w;
}

}  // namespace

PermissionsOnboardingScreen::PermissionsOnboardingScreen(QVariantMap permissions, std::function<void()> onContinue,
                                                         QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("permissionsOnboardingScreen"));
  const Theme& theme = ThemeController::current();
  auto* outer = new QVBoxLayout(this);
  outer->addStretch(1);
  auto* column = new QWidget;
  column->setFixedWidth(Metrics::cardWidth);
  auto* layout = new QVBoxLayout(column);
  layout->setSpacing(Metrics::gap);
  auto* title = label(QStringLiteral("Vantrel needs a few permissions"), theme.text.titleLarge, theme.colors.text);
  title->setAlignment(Qt::AlignCenter);
  layout->addWidget(title);
  layout->addWidget(card(QStringLiteral("Microphone"), QStringLiteral("To record your voice and dictate text."),
                         permissions.value(QStringLiteral("microphone")).toBool()));
  layout->addWidget(card(QStringLiteral("Screen Recording"), QStringLiteral("To record your screen and meetings."),
                         permissions.value(QStringLiteral("screenCapture")).toBool()));
  layout->addWidget(card(QStringLiteral("Accessibility"), QStringLiteral("To paste dictated text where you type."),
                         permissions.value(QStringLiteral("accessibility")).toBool()));
  auto* button = new DesktopModalActionButton(QStringLiteral("Continue"), std::move(onContinue));
  button->setObjectName(QStringLiteral("permissionsContinueButton"));
  layout->addWidget(button, 0, Qt::AlignHCenter);
  outer->addWidget(column, 0, Qt::AlignHCenter);
  outer->addStretch(1);
}

void PermissionsOnboardingScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ThemeController::current().colors.windowBackground);
}

}  // namespace app
