/*
 * Paints a rounded card behind a column layout and builds the matching section header label. The
 * card looks up its decoration on every paint, so a theme change only needs a repaint; the header
 * keeps its colour in a palette and sets it again.
 */
#include "widgets/settings_kit/SettingsCard.h"

#include "widgets/settings_kit/SettingsStyles.h"
#include "widgets/ThemeController.h"

#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace app {

SettingsCard::SettingsCard(bool desktop, QWidget* parent)
    : QWidget(parent), desktop_(desktop), column_(new QVBoxLayout(this)) {
  const int pad = SettingsStyles::cardPadding(desktop);
  column_->setContentsMargins(pad, pad, pad, pad);
  column_->setSpacing(desktop ? 8 : 12);
  connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

void SettingsCard::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const auto look = SettingsStyles::sectionCardDecoration(theme.isDark(), desktop_);
  QPainterPath path;
  // A stroke is centred on its path, so the half-unit inset keeps a border of width 1 wholly
  // inside the widget.
  path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), look.radius, look.radius);
  p.fillPath(path, look.fill);
  // The check is needed because Qt draws a pen of width 0 as a one-pixel line, which would outline
  // the borderless regular card.
  if (look.borderWidth > 0) {
    p.setPen(QPen(look.border, look.borderWidth));
    p.drawPath(path);
  }
}

QWidget* makeSettingsSectionHeader(const QString& text, bool desktop, QWidget* parent) {
  auto* label = new QLabel(text.toUpper(), parent);
  QFont font = Theme::font(SettingsStyles::headerSize(desktop), QFont::Medium);
  font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
  label->setFont(font);
  label->setContentsMargins(desktop ? 12 : 16, 0, 0, 0);
  auto tint = [label] {
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, SettingsStyles::dimmedText(ThemeController::current()));
    label->setPalette(p);
  };
  // With the label as context the connection ends when the label is destroyed.
  QObject::connect(&ThemeController::instance(), &ThemeController::changed, label, tint);
  tint();
  return label;
}

}  // namespace app
