/*
 * Paints the toolbar's ground and bottom line and leaves its content to a horizontal layout, which
 * callers fill through row() or addTitleRow(). On a theme change the bar only needs a repaint,
 * while a title label has to have its palette set again.
 */
#include "widgets/settings_kit/PanelToolbar.h"

#include "widgets/ThemeController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace app {
namespace {

using Metrics = Theme::Toolbar;

}  // namespace

PanelToolbar::PanelToolbar(QWidget* parent) : QWidget(parent), row_(new QHBoxLayout(this)) {
  setObjectName(QStringLiteral("macOsToolbar"));
  setFixedHeight(Metrics::height);
  row_->setContentsMargins(Metrics::paddingX, 0, Metrics::paddingX, 0);
  row_->setSpacing(0);
  connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

QLabel* PanelToolbar::addTitleRow(QWidget* leading, const QString& title) {
  auto* label = new QLabel(title, this);
  label->setAlignment(Qt::AlignCenter);
  label->setFont(Theme::systemTextFont(Metrics::titleSize, QFont::DemiBold));
  auto tint = [label] {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, ThemeController::current().colors.text);
    label->setPalette(p);
  };
  // The label is the connection's context object, so the connection ends with it and the lambda
  // cannot run on a deleted label.
  connect(&ThemeController::instance(), &ThemeController::changed, label, tint);
  tint();
  row_->addWidget(leading);
  row_->addWidget(label, 1);
  // Matches the leading widget's size hint as it is now; a later change of that width would shift
  // the title off centre. `leading` must not be null.
  row_->addSpacing(leading->sizeHint().width());
  return label;
}

QColor PanelToolbar::backgroundColor(bool dark) {
  // A step from the window ground towards black: light grey, or near-black.
  const Theme& theme = themeFor(dark ? Theme::Brightness::dark : Theme::Brightness::light);
  // Both appearances mix towards the light theme's text colour, with a share of 0.3 in dark and
  // 0.04 in light.
  const QColor black = lightTheme().colors.text;
  return Theme::mix(theme.colors.windowBackground, black, dark ? 0.3 : 0.04);
}

void PanelToolbar::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter p(this);
  p.fillRect(rect(), backgroundColor(theme.isDark()));
  // Drawn after the ground, which covers the full height and would hide it.
  p.fillRect(QRectF(0, height() - 1, width(), 1), theme.colors.modalHairline);
}

}  // namespace app
