/*
 * Paints a settings row entirely from spec_, with no child widgets. The setters change spec_ and
 * ask for a repaint. paintEvent() works inwards from both ends: the icon sits at the left, the
 * chevron and value push the `right` edge leftwards, and the title and subtitle share what
 * remains.
 */
#include "widgets/settings_kit/OptionItem.h"

#include "widgets/settings_kit/SettingsStyles.h"
#include "widgets/ThemeController.h"

#include <QPainter>

namespace app {

OptionItem::OptionItem(Spec spec, QWidget* parent) : QAbstractButton(parent), spec_(std::move(spec)) {
  // The parameter has been moved from by now, so everything below reads spec_.
  setCursor(spec_.action ? Qt::PointingHandCursor : Qt::ArrowCursor);
  setAccessibleName(spec_.title);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (spec_.action) spec_.action();
  });
  // The caller's appearance until the theme changes; then the theme's.
  connect(&ThemeController::instance(), &ThemeController::changed, this,
          [this] { setDark(ThemeController::current().isDark()); });
}

void OptionItem::setValue(std::optional<QString> value) {
  // No value and an empty string count as different here, as they do when painting.
  if (spec_.value == value) return;
  spec_.value = std::move(value);
  update();
}

void OptionItem::setDark(bool dark) {
  spec_.dark = dark;
  update();
}

QColor OptionItem::titleColor() const {
  // The desktop layout ignores the caller's textColor, in the icon as well.
  if (!spec_.desktop && spec_.textColor) return *spec_.textColor;
  return SettingsStyles::primaryText(spec_.dark);
}

QColor OptionItem::iconColor() const {
  if (spec_.desktop) return SettingsStyles::secondaryText(spec_.dark);
  return spec_.textColor ? *spec_.textColor : SettingsStyles::primaryText(spec_.dark);
}

QSize OptionItem::sizeHint() const {
  // A subtitle makes the row taller: 40 + 14 = 54 on the desktop, 44 + 16 = 60 in the regular
  // layout.
  const int extra = spec_.subtitle.isEmpty() ? 0 : (spec_.desktop ? 14 : 16);
  return {280, rowHeight(spec_.desktop) + extra};
}

void OptionItem::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void OptionItem::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void OptionItem::paintEvent(QPaintEvent*) {
  const bool desktop = spec_.desktop;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Only a row with an action lights up under the pointer.
  if (hovered_ && spec_.action) {
    p.setPen(Qt::NoPen);
    p.setBrush(Theme::faded(SettingsStyles::primaryText(spec_.dark), 0.05));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
  }
  const int start = desktop ? 14 : 16;
  const int end = desktop ? 12 : 16;
  const int glyph = 18;
  paintGlyph(p, spec_.icon, QRectF(start, (height() - glyph) / 2.0, glyph, glyph), glyph, iconColor());
  // From here on `right` is the edge that the next item must end at; each item drawn moves it
  // left.
  qreal right = width() - end;
  if (spec_.chevron) {
    const int chevron = desktop ? 16 : 18;
    const QColor ink = desktop ? SettingsStyles::chevronColor(spec_.dark)
                               : Theme::faded(SettingsStyles::secondaryText(spec_.dark), 0.7);
    right -= chevron;
    paintGlyph(p, Glyph::chevronRight, QRectF(right, (height() - chevron) / 2.0, chevron, chevron), chevron, ink);
  }
  // An empty string still takes up the gaps on both sides; only a missing value leaves them to the
  // title.
  if (spec_.value) {
    right -= desktop ? 4 : 6;
    const QFont valueFont = Theme::font(desktop ? 13 : 15);
    const QFontMetrics metrics(valueFont);
    // The value gets at most half the space between icon and chevron. In a desktop row 280 wide
    // with a chevron, right is 280 - 12 - 16 - 4 = 248, so room is (248 - 14 - 18 - 14) / 2 = 101.
    // A value that fills it leaves the title 93.
    const int room = int((right - start - glyph - 14) / 2);
    const QString shown = metrics.elidedText(*spec_.value, Qt::ElideRight, room);
    const int w = metrics.horizontalAdvance(shown);
    p.setFont(valueFont);
    p.setPen(desktop ? SettingsStyles::secondaryText(spec_.dark) : Theme::faded(titleColor(), 0.5));
    p.drawText(QRectF(right - w, 0, w, height()), Qt::AlignRight | Qt::AlignVCenter, shown);
    right -= w + 8;
  }
  const qreal textLeft = start + glyph + 14;
  // In a very narrow row `right` can fall left of the text, so the width is held at 0.
  const QRectF textBox(textLeft, 0, qMax<qreal>(0, right - textLeft), height());
  const QFont titleFont = SettingsStyles::optionItemFont(desktop);
  const QFont lineFont = Theme::font(SettingsStyles::lineSize(desktop));
  const qreal titleHeight = QFontMetricsF(titleFont).height();
  const qreal lineHeight = spec_.subtitle.isEmpty() ? 0 : QFontMetricsF(lineFont).height();
  // Centres the title and subtitle as one block; without a subtitle lineHeight is 0 and the title
  // is centred alone.
  const qreal top = (height() - titleHeight - lineHeight) / 2;
  p.setFont(titleFont);
  p.setPen(titleColor());
  p.drawText(QRectF(textBox.left(), top, textBox.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
             QFontMetrics(titleFont).elidedText(spec_.title, Qt::ElideRight, int(textBox.width())));
  if (!spec_.subtitle.isEmpty()) {
    p.setFont(lineFont);
    p.setPen(SettingsStyles::secondaryText(spec_.dark));
    p.drawText(QRectF(textBox.left(), top + titleHeight, textBox.width(), lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(lineFont).elidedText(spec_.subtitle, Qt::ElideRight, int(textBox.width())));
  }
}

}  // namespace app
