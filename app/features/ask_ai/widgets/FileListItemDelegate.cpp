/*
 * Paints the picker's rows straight from model roles, without a widget per row. The spinner row is
 * drawn first and ends the painting; the others get the hover ground, then the tile, then one or
 * two lines of text placed from the tile's right edge. The only state kept here is the text size,
 * fixed at construction, and the spinner angle. Setting the angle just stores it, so the owner
 * also has to ask the view for a repaint.
 */
#include "features/ask_ai/widgets/FileListItemDelegate.h"

#include "features/ask_ai/widgets/AddFilesListModel.h"
#include "widgets/Glyph.h"
#include "widgets/ThemeController.h"

#include <QPainter>
#include <QPainterPath>

namespace app {
namespace {

constexpr int kPadX = 16;
constexpr int kGap = 12;
constexpr qreal kTileRadius = 8;
constexpr int kTileGlyph = 20;
constexpr int kNamePixels = 14;
constexpr int kNamePixelsCompact = 13;
constexpr int kLinePixels = 12;
constexpr int kSpinner = 18;
constexpr qreal kHoverOpacity = 0.05;

}  // namespace

FileListItemDelegate::FileListItemDelegate(bool compact, QObject* parent)
    : QStyledItemDelegate(parent), compact_(compact) {}

// The height is the same for each row, spinner included, so the index is not looked at.
QSize FileListItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return QSize(option.rect.width(), kRowHeight);
}

void FileListItemDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const Theme& theme = ThemeController::current();
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  const QRect r = option.rect;
  if (index.data(AddFilesListModel::SpinnerRole).toBool()) {
    const QRectF arc(r.center().x() - kSpinner / 2.0, r.center().y() - kSpinner / 2.0, kSpinner, kSpinner);
    p->setPen(QPen(theme.colors.icon, 2, Qt::SolidLine, Qt::RoundCap));
    // Qt takes arc angles in sixteenths of a degree, counter-clockwise from three o'clock. The
    // minus makes a growing angle turn clockwise, and 270 degrees leave a quarter of the ring
    // open.
    p->drawArc(arc, -angle_ * 16, 270 * 16);
    p->restore();
    return;
  }
  if (option.state & QStyle::State_MouseOver) p->fillRect(r, Theme::faded(theme.colors.text, kHoverOpacity));

  const bool chosen = index.data(AddFilesListModel::ChosenRole).toBool();
  const bool locked = index.data(AddFilesListModel::LockedRole).toBool();
  const QRectF tile(r.left() + kPadX, r.center().y() - kTileSize / 2.0 + 0.5, kTileSize, kTileSize);
  QPainterPath path;
  path.addRoundedRect(tile, kTileRadius, kTileRadius);
  // The check mark comes before the thumbnail, so a chosen row hides its picture even when one is
  // loaded.
  if (chosen || locked) {
    p->fillPath(path, theme.colors.primary);
    paintGlyph(*p, Glyph::check, tile, kTileGlyph, theme.colors.onPrimary);
  } else if (const QImage picture = index.data(AddFilesListModel::ThumbnailRole).value<QImage>(); !picture.isNull()) {
    // An inner save and restore keeps the rounded clip to the picture; without it the text below
    // would be clipped to the tile too.
    p->save();
    p->setClipPath(path);
    p->drawImage(tile, picture);
    p->restore();
  } else {
    p->fillPath(path, theme.colors.imagePlaceholderFill);
    const bool audio = index.data(AddFilesListModel::AudioOnlyRole).toBool();
    paintGlyph(*p, audio ? Glyph::audio : Glyph::video, tile, kTileGlyph, theme.colors.imagePlaceholderGlyph);
  }

  const int textLeft = int(tile.right()) + kGap;
  // In a row from 0 to 319 the tile ends at 56, the text starts at 68 and gets 319 - 16 - 68 = 235
  // pixels. A row too narrow for text gets 0, not a negative width.
  const int textWidth = std::max(0, r.right() - kPadX - textLeft);
  const QString second = index.data(AddFilesListModel::SecondLineRole).toString();
  QFont nameFont = theme.text.bodyMedium.font();
  nameFont.setPixelSize(compact_ ? kNamePixelsCompact : kNamePixels);
  nameFont.setWeight(QFont::Medium);
  QFont lineFont = theme.text.bodySmall.font();
  lineFont.setPixelSize(kLinePixels);
  const QFontMetrics nameMetrics(nameFont);
  const QFontMetrics lineMetrics(lineFont);
  // Both lines are centred as one block with 2 pixels between them; without a second line the name
  // is centred alone.
  const int block = nameMetrics.height() + (second.isEmpty() ? 0 : lineMetrics.height() + 2);
  int y = r.center().y() - block / 2;
  p->setFont(nameFont);
  p->setPen(theme.colors.text);
  p->drawText(QRect(textLeft, y, textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
              nameMetrics.elidedText(index.data(AddFilesListModel::NameRole).toString(), Qt::ElideRight, textWidth));
  if (!second.isEmpty()) {
    y += nameMetrics.height() + 2;
    p->setFont(lineFont);
    p->setPen(locked ? theme.colors.primary : Theme::faded(theme.colors.text, 0.6));
    p->drawText(QRect(textLeft, y, textWidth, lineMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, second);
  }
  p->restore();
}

}  // namespace app
