/*
 * Paints a folder list as one card and turns mouse input on it into two callbacks, open and act.
 * The rows set last are the single source for painting, sizing and hit testing, which share the
 * same row geometry, so what is drawn and what reacts to a click stay aligned. A press records the
 * row, a move past a threshold turns the press into a drag that opens or closes that row's
 * actions, and the release decides between an action, closing and opening. The open actions are
 * remembered by row id and the pressed row by index.
 */
#include "features/library/widgets/FoldersSheetList.h"

#include "features/library/LibraryMetrics.h"
#include "theme.h"
#include "widgets/ContextMenu.h"
#include "widgets/ThemeController.h"

#include <QContextMenuEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace app {
namespace {

using M = LibraryMetrics::FoldersSheet;
// Sets the order of the entries in the secondary-click menu. The place of an action in a swiped
// row comes from its enum value instead, so a new action needs an entry here and a new divisor in
// actionRect().
constexpr FoldersSheetList::Action kActions[] = {FoldersSheetList::Action::changeIcon,
                                                 FoldersSheetList::Action::rename, FoldersSheetList::Action::remove};

Glyph actionGlyph(FoldersSheetList::Action action) {
  switch (action) {
    case FoldersSheetList::Action::changeIcon: return Glyph::image;
    case FoldersSheetList::Action::rename: return Glyph::edit;
    case FoldersSheetList::Action::remove: return Glyph::trash;
  }
  // Reached only by a value outside the enum; the switch has no default, so compilers can warn
  // about an unhandled action.
  return Glyph::more;
}

}  // namespace

FoldersSheetList::FoldersSheetList(Handlers handlers, QWidget* parent) : QWidget(parent), handlers_(std::move(handlers)) {
  setObjectName(QStringLiteral("foldersSheetList"));
  // Without tracking, move events arrive only while a button is held, which is all the drag needs.
  setMouseTracking(false);
}

QString FoldersSheetList::actionLabel(Action action) {
  switch (action) {
    case Action::changeIcon: return QStringLiteral("Change Icon");
    case Action::rename: return QStringLiteral("Rename");
    case Action::remove: return QStringLiteral("Delete");
  }
  return {};
}

// Replaces all rows. Open actions survive an update as long as a row with the same id is still
// present, even at another position; otherwise the swipe is dropped.
void FoldersSheetList::setRows(QList<FoldersSheet::Row> rows) {
  rows_ = std::move(rows);
  if (swiped_) {
    const bool stillThere = std::any_of(rows_.begin(), rows_.end(), [this](const auto& r) { return r.id == *swiped_; });
    if (!stillThere) swiped_.reset();
  }
  updateGeometry();
  // The height is computed from the rows just stored, so this has to follow the assignment. Fixing
  // it keeps the card exactly as tall as its visible rows.
  setFixedHeight(sizeHint().height());
  update();
}

QSize FoldersSheetList::sizeHint() const {
  int h = 0;
  for (const auto& row : rows_) h += row.visible ? M::rowHeight : 0;
  return {M::width / 2, h};  // as wide as the sheet makes it
}

// Sums the heights of the visible rows above. A hidden row gets a rectangle of height 0, which
// contains no point, so it can't be hit. The index must be within the rows.
QRect FoldersSheetList::rowRect(int index) const {
  int y = 0;
  for (int i = 0; i < index; ++i) y += rows_.at(i).visible ? M::rowHeight : 0;
  return {0, y, width(), rows_.at(index).visible ? M::rowHeight : 0};
}

std::optional<int> FoldersSheetList::rowAt(const QPoint& point) const {
  for (int i = 0; i < rows_.size(); ++i) {
    if (rowRect(i).contains(point)) return i;
  }
  return std::nullopt;
}

// The three actions share half the row's width, at its right end.
QRect FoldersSheetList::actionRect(int index, Action action) const {
  // In a row 390 wide each action gets 390 / 2 / 3 = 65 pixels. The right edge is 389, so the
  // first starts at 389 - 195 + 1 = 195 and the last at 325, ending flush with the row. Pixels
  // lost to the integer division stay at the left of the group.
  const QRect row = rowRect(index);
  const int each = row.width() / 2 / 3;
  const int k = int(action);
  return {row.right() - (3 - k) * each + 1, row.top(), each, row.height()};
}

void FoldersSheetList::closeActions() {
  swiped_.reset();
  update();
}

void FoldersSheetList::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()), M::badgeRadius * 2, M::badgeRadius * 2);
  painter.fillPath(card, theme.colors.surface);
  // Row fills are plain rectangles; the clip keeps them inside the card's rounded corners.
  painter.setClipPath(card);
  for (int i = 0; i < rows_.size(); ++i) {
    const FoldersSheet::Row& row = rows_.at(i);
    if (!row.visible) continue;
    QRect r = rowRect(i);
    const bool swiped = swiped_ == row.id;
    if (swiped) {
      for (Action a : kActions) {
        const QRect ar = actionRect(i, a);
        painter.fillRect(ar, a == Action::remove ? theme.colors.error : theme.colors.chipFill);
        const QColor ink = a == Action::remove ? theme.colors.onPrimary : theme.colors.text;
        painter.drawPixmap(ar.center() - QPoint(M::badgeGlyph / 2, M::badgeGlyph / 2),
                           glyphPixmap(actionGlyph(a), M::badgeGlyph, ink, devicePixelRatioF()));
      }
      // The row's content isn't shifted but laid out again in the left half, so the name is elided
      // earlier and the end mark moves in beside the actions.
      r.setWidth(r.width() / 2);
    }
    if (pressed_ == i) painter.fillRect(r, Theme::faded(theme.colors.text, 0.06));
    // QRect::center() rounds down for even sizes, hence the + 1. With a row height of 56 and a
    // badge of 32 the top is 27 - 16 + 1 = 12, leaving 12 pixels above and below.
    const QRect badge(r.left() + M::padding, r.center().y() - M::badge / 2 + 1, M::badge, M::badge);
    painter.setPen(Qt::NoPen);
    painter.setBrush(row.selected ? theme.colors.primary : theme.colors.statusNeutralGlyph);
    painter.drawRoundedRect(badge, M::badgeRadius, M::badgeRadius);
    const QPoint glyphAt = badge.center() - QPoint(M::badgeGlyph / 2 - 1, M::badgeGlyph / 2 - 1);
    if (const auto* glyph = std::get_if<Glyph>(&row.icon)) {
      painter.drawPixmap(glyphAt, glyphPixmap(*glyph, M::badgeGlyph, Qt::white, devicePixelRatioF()));
    } else {
      const auto& icon = std::get<FolderIconData>(row.icon);
      painter.drawPixmap(glyphAt, tintedSvgPixmap(icon.resource, M::badgeGlyph, Qt::white, devicePixelRatioF()));
    }
    painter.setPen(theme.colors.text);
    painter.setFont(Theme::font(M::nameText, row.selected ? QFont::DemiBold : QFont::Normal));
    // Rows start at x = 0, so badge.right() also serves as the width already used. What remains
    // stops a gap short of the end mark.
    const QRect text(badge.right() + M::gap, r.top(), r.width() - badge.right() - M::gap * 2 - M::endGlyph - M::padding,
                     r.height());
    painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                     painter.fontMetrics().elidedText(row.name, Qt::ElideRight, text.width()));
    const QPoint endAt(r.right() - M::padding - M::endGlyph, r.center().y() - M::endGlyph / 2);
    painter.drawPixmap(endAt, glyphPixmap(row.loading ? Glyph::refresh : Glyph::chevronRight, M::endGlyph,
                                          theme.colors.statusNeutralGlyph, devicePixelRatioF()));
    if (row.dividerAfter) {
      // Starts level with the name and is wider than needed; the clip cuts it at the card's edge.
      painter.fillRect(QRect(badge.right() + M::gap, r.bottom(), width(), 1), theme.colors.modalHairline);
    }
  }
}

void FoldersSheetList::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  pressed_ = rowAt(event->position().toPoint());
  pressAt_ = event->position().toPoint();
  dragging_ = false;
  update();
}

void FoldersSheetList::mouseMoveEvent(QMouseEvent* event) {
  if (!pressed_) return;
  const int dx = event->position().toPoint().x() - pressAt_.x();
  // Once set, this stays true until the next press, so a drag that returns to its start still
  // doesn't count as a tap. The distance is measured from the press point, not from the last move.
  if (!dragging_ && qAbs(dx) > M::padding) dragging_ = true;
  if (!dragging_) return;
  const FoldersSheet::Row& row = rows_.at(*pressed_);
  // Left opens a team folder's actions (closing another's); right closes them.
  if (dx < 0 && row.teamFolder) swiped_ = row.id;
  if (dx > 0 && swiped_ == row.id) swiped_.reset();
  update();
}

void FoldersSheetList::mouseReleaseEvent(QMouseEvent* event) {
  // Taken as a copy because the press ends here whichever branch follows.
  const std::optional<int> pressed = pressed_;
  pressed_.reset();
  update();
  if (!pressed || dragging_ || event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  // Sliding off to another row before releasing cancels the tap.
  if (rowAt(at) != pressed) return;
  // A copy, since a handler may replace the rows while it runs.
  const QString id = rows_.at(*pressed).id;
  if (swiped_ == id) {
    for (Action a : kActions) {
      if (actionRect(*pressed, a).contains(at)) {
        // The actions close before the handler runs, so whatever it opens appears over a row back
        // in its normal state.
        closeActions();
        if (handlers_.act) handlers_.act(id, a);
        return;
      }
    }
    closeActions();
    return;
  }
  // While another row shows its actions, a tap elsewhere only closes them and opens no folder.
  if (swiped_) {
    closeActions();
    return;
  }
  if (handlers_.open) handlers_.open(id);
}

void FoldersSheetList::contextMenuEvent(QContextMenuEvent* event) {
  const std::optional<int> index = rowAt(event->pos());
  if (!index || !rows_.at(*index).teamFolder) return;
  // The menu entries keep the id rather than the index, as the rows can change while the menu is
  // open.
  const QString id = rows_.at(*index).id;
  auto* menu = new ContextMenu(this);
  menu->setObjectName(QStringLiteral("foldersSheetRowMenu"));
  // Every request builds a new menu as a child of the list; deleting it on close keeps them from
  // piling up.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  for (Action a : kActions) {
    menu->addAction(actionLabel(a), this, [this, id, a] {
      if (handlers_.act) handlers_.act(id, a);
    });
  }
  menu->popup(event->globalPos());
}

}  // namespace app
