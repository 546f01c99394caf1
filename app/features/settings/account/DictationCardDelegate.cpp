/*
 * Draws each list row as a rounded card and reports one fixed height for it. paint and sizeHint
 * build on the same padding, line count, fonts and gap, so a change to the layout in one has to be
 * made in the other. The card and button rectangles are computed from the row alone, which lets a
 * click handler use the same geometry as the painting.
 */
#include "features/settings/account/DictationCardDelegate.h"

#include "widgets/settings_kit/SettingsStyles.h"
#include "widgets/Glyph.h"
#include "widgets/ThemeController.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace app {
namespace {

constexpr int kPadding = 14;
constexpr int kCopySize = 24;

}  // namespace

DictationCardDelegate::DictationCardDelegate(bool compact, QObject* parent)
    : QStyledItemDelegate(parent), compact_(compact) {}

QFont DictationCardDelegate::textFont() const { return SettingsStyles::optionItemFont(compact_); }

QFont DictationCardDelegate::timeFont() const {
  QFont font = SettingsStyles::optionItemFont(compact_);
  // Two pixels below the text font but at least 10: 14 gives 12, and 11 gives 10. pixelSize() is
  // -1 for a font set in points; 11 is used then.
  font.setPixelSize(std::max(10, font.pixelSize() > 0 ? font.pixelSize() - 2 : 11));
  return font;
}

QRect DictationCardDelegate::cardRect(const QRect& row) const {
  const int gap = compact_ ? 8 : 12;
  return row.adjusted(0, 0, 0, -gap);
}

QRect DictationCardDelegate::copyButtonRect(const QRect& row) const {
  const QRect card = cardRect(row);
  // QRect::right() is left + width - 1, hence the + 1. A card at x 0 and 300 wide has right 299,
  // so the button starts at 262, ends at 285 and leaves 14 pixels free.
  return {card.right() - kPadding - kCopySize + 1, card.top() + kPadding - 4, kCopySize, kCopySize};
}

QStringList DictationCardDelegate::shownLines(const QString& text, const QFont& font, int width) {
  QStringList lines;
  if (width <= 0) return lines;
  const QFontMetrics metrics(font);
  QString flat = text;
  // QTextLayout breaks at a line separator but not at '\n'. The swap is one character for one, so
  // positions stay the same.
  flat.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(flat, font);
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  layout.beginLayout();
  while (lines.size() < kMaxLines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    QString piece = flat.mid(line.textStart(), line.textLength());
    // When text is left after the last allowed line, the whole rest is elided, not just this line,
    // which already fits and would get no ellipsis. Separators become blanks here: "a\nb\nc\nd" on
    // a wide card gives "a", "b", "c d".
    if (lines.size() == kMaxLines - 1 && line.textStart() + line.textLength() < flat.size()) {
      piece = metrics.elidedText(flat.mid(line.textStart()).replace(QChar::LineSeparator, QLatin1Char(' ')),
                                 Qt::ElideRight, width);
    }
    lines << piece.remove(QChar::LineSeparator).trimmed();
  }
  layout.endLayout();
  return lines;
}

void DictationCardDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  const Theme& theme = ThemeController::current();
  const bool dark = theme.isDark();
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  const QRect card = cardRect(option.rect);
  QPainterPath path;
  // The half-pixel inset puts the one-pixel border on pixel centres, so antialiasing does not
  // smear it over two pixels.
  path.addRoundedRect(QRectF(card).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
  if (!dark) painter->fillPath(path.translated(0, 1), QColor(0, 0, 0, 18));  // the soft shadow
  painter->fillPath(path, SettingsStyles::cardFill(theme));
  painter->setPen(SettingsStyles::cardBorder(theme));
  painter->drawPath(path);

  const QRect inner = card.adjusted(kPadding, kPadding, -kPadding, -kPadding);
  painter->setFont(timeFont());
  painter->setPen(SettingsStyles::dimmedText(theme));
  const int timeHeight = QFontMetrics(timeFont()).height();
  // The time gives up the button's width on the right so that the two do not overlap.
  painter->drawText(QRect(inner.left(), inner.top(), inner.width() - kCopySize, timeHeight),
                    Qt::AlignLeft | Qt::AlignVCenter, index.data(kTimeRole).toString());
  const QRect copy = copyButtonRect(option.rect);
  paintGlyph(*painter, Glyph::copy, QRectF(copy), 16, SettingsStyles::secondaryText(dark));

  painter->setFont(textFont());
  painter->setPen(SettingsStyles::primaryText(dark));
  const QFontMetrics metrics(textFont());
  int y = inner.top() + timeHeight + 6;
  for (const QString& line : shownLines(index.data(Qt::DisplayRole).toString(), textFont(), inner.width())) {
    painter->drawText(QRect(inner.left(), y, inner.width(), metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += metrics.lineSpacing();
  }
  painter->restore();
}

QSize DictationCardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  // Every card has the height of three lines, whatever its text: the list
  // then lays out thousands of cards without measuring them.
  int rowWidth = option.rect.width();
  // The rectangle in the option need not carry the row's width yet, so the view's viewport is
  // asked when there is one.
  if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) rowWidth = view->viewport()->width();
  // Mirrors the steps in paint: with a time height of 14 and a line spacing of 18 this is 28 + 14
  // + 6 + 54 = 102, and the gap makes it 114, or 110 when compact.
  const int height =
      2 * kPadding + QFontMetrics(timeFont()).height() + 6 + kMaxLines * QFontMetrics(textFont()).lineSpacing();
  return {rowWidth, height + (compact_ ? 8 : 12)};
}

}  // namespace app
