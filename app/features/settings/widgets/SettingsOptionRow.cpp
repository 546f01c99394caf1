/*
 * Paints a settings row by hand and leaves the click handling to QAbstractButton. Enter and leave
 * events flip hovered_ and ask for a repaint, and paintEvent() draws from the members, the current
 * size and the current theme. No colour is stored, so a theme change needs only an update.
 */
#include "features/settings/widgets/SettingsOptionRow.h"

#include "features/settings/widgets/SettingsStyles.h"
#include "widgets/ThemeController.h"

#include <QPainter>

namespace app {

SettingsOptionRow::SettingsOptionRow(Glyph icon, const QString& title, const QString& subtitle, bool desktop,
                                     std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), icon_(icon), title_(title), subtitle_(subtitle), desktop_(desktop) {
  setCursor(Qt::PointingHandCursor);
  setAccessibleName(title);
  // An empty onTap is not connected, since calling an empty std::function throws.
  if (onTap) connect(this, &QAbstractButton::clicked, this, [onTap = std::move(onTap)] { onTap(); });
  connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

QSize SettingsOptionRow::sizeHint() const { return {280, desktop_ ? 44 : 56}; }

void SettingsOptionRow::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void SettingsOptionRow::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void SettingsOptionRow::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (hovered_) {
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::faded(theme.colors.text, 0.05));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
  }
  const int glyph = desktop_ ? 18 : 22;
  const int pad = 8;
  paintGlyph(p, icon_, QRectF(pad, (height() - glyph) / 2.0, glyph, glyph), glyph, theme.colors.icon);
  const int textLeft = pad + glyph + 12;
  const int chevron = 14;
  // Leaves a pad on both sides of the chevron. A desktop row of 280 has textLeft = 8 + 18 + 12 =
  // 38 and a text width of 280 - 38 - 14 - 16 = 212, so text ends at 250 and the chevron starts at
  // 258.
  const QRectF textBox(textLeft, 0, width() - textLeft - chevron - 2 * pad, height());
  const QFont titleFont = Theme::font(SettingsStyles::titleSize(desktop_), QFont::Medium);
  const QFont lineFont = Theme::font(SettingsStyles::lineSize(desktop_));
  const qreal titleHeight = QFontMetricsF(titleFont).height();
  const qreal lineHeight = subtitle_.isEmpty() ? 0 : QFontMetricsF(lineFont).height();
  // Title and subtitle are centred as one block; an empty subtitle adds no height, which puts the
  // title alone in the middle.
  const qreal top = (height() - titleHeight - lineHeight) / 2;
  p.setFont(titleFont);
  p.setPen(theme.colors.text);
  p.drawText(QRectF(textBox.left(), top, textBox.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(titleFont).elidedText(title_, Qt::ElideRight, int(textBox.width())));
  if (!subtitle_.isEmpty()) {
    p.setFont(lineFont);
    p.setPen(SettingsStyles::dimmedText(theme));
    p.drawText(QRectF(textBox.left(), top + titleHeight, textBox.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(lineFont).elidedText(subtitle_, Qt::ElideRight, int(textBox.width())));
  }
  paintGlyph(p, Glyph::chevronRight, QRectF(width() - pad - chevron, (height() - chevron) / 2.0, chevron, chevron),
             chevron, SettingsStyles::dimmedText(theme));
}

}  // namespace app
