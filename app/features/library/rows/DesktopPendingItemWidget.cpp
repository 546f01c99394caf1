/*
 * Shows one recording that isn't in the library yet, with its state as a tinted thumbnail, a
 * status text and, where possible, a way to retry. PendingRowLook derives the look from the item,
 * and refresh(), the menu and the click handler all ask it, so they agree on what can be retried
 * or clicked. setProps() replaces the state and runs refresh(), which updates the existing
 * widgets. What the user does leaves through the callbacks in the props; the row changes nothing
 * itself.
 */
#include "features/library/rows/DesktopPendingItemWidget.h"

#include "features/library/LibraryMetrics.h"
#include "features/library/rows/RowGlyphButton.h"
#include "features/library/rows/RowLabel.h"
#include "features/library/rows/RowProgressRing.h"
#include "features/library/rows/RowDivider.h"
#include "features/library/rows/ThumbnailSquare.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include "widgets/ContextMenu.h"
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace app {
namespace {

using Look = PendingRowLook;

// Returns a function of the theme instead of a colour, so the tint can be worked out anew for
// whichever theme is current. The tint is captured by value because the function outlives this
// call. Anything other than accent or red comes out orange.
ThumbnailSquare::ColorOf tintColor(Look::Tint tint) {
  return [tint](const Theme& t) {
    const QColor base = tint == Look::Tint::accent ? LibraryMetrics::Row::accent(t)
                        : tint == Look::Tint::red  ? LibraryMetrics::Row::red(t)
                                                   : LibraryMetrics::Row::orange(t);
    return Theme::faded(base, LibraryMetrics::Row::stateTintOpacity);
  };
}

}  // namespace

DesktopPendingItemWidget::DesktopPendingItemWidget(Props props, QWidget* parent)
    : QWidget(parent), props_(std::move(props)) {
  setObjectName(QStringLiteral("pendingItemRow"));
  setAttribute(Qt::WA_Hover);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(LibraryMetrics::Row::paddingX, LibraryMetrics::Row::paddingY, LibraryMetrics::Row::paddingX,
                          LibraryMetrics::Row::paddingY);
  row->setSpacing(LibraryMetrics::Row::gap);
  thumbnail_ = new ThumbnailSquare(LibraryMetrics::Row::thumbnail, LibraryMetrics::Row::thumbnailRadius);
  thumbnail_->setObjectName(QStringLiteral("pendingThumbnail"));
  // Presses on the thumbnail fall through to the row, so the square is part of the clickable area.
  thumbnail_->setAttribute(Qt::WA_TransparentForMouseEvents);
  row->addWidget(thumbnail_, 0, Qt::AlignVCenter);

  auto* column = new QVBoxLayout;
  column->setSpacing(LibraryMetrics::Row::lineGap);
  auto* first = new QHBoxLayout;
  first->setSpacing(LibraryMetrics::Row::lineGap * 2);
  name_ = new RowLabel(LibraryMetrics::Row::titleSize, QFont::Medium, [](const Theme& t) { return t.colors.text; });
  name_->setObjectName(QStringLiteral("pendingName"));
  name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  retryIcon_ = new RowGlyphButton(Glyph::refresh, LibraryMetrics::Row::retryIcon, LibraryMetrics::Row::accent);
  retryIcon_->setObjectName(QStringLiteral("pendingRetryIcon"));
  connect(retryIcon_, &QAbstractButton::clicked, this, [this] {
    // The icon runs onTap, as a click on the row does, whereas the menu's retry entry runs
    // onRetry.
    if (props_.onTap) props_.onTap();
  });
  first->addWidget(name_, 0);
  first->addWidget(retryIcon_);
  // The stretch takes up the spare width, which keeps the retry icon right behind the name instead
  // of at the far edge.
  first->addStretch(1);
  column->addLayout(first);
  auto* second = new QHBoxLayout;
  status_ = new RowLabel(LibraryMetrics::Row::detailSize, QFont::Normal, LibraryMetrics::Row::detailColor);
  status_->setObjectName(QStringLiteral("pendingStatus"));
  duration_ = new RowLabel(LibraryMetrics::Row::detailSize, QFont::Normal, LibraryMetrics::Row::detailColor);
  duration_->setObjectName(QStringLiteral("pendingDuration"));
  duration_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  duration_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
  second->addWidget(status_, 1);
  second->addWidget(duration_);
  column->addLayout(second);
  row->addLayout(column, 1);
  // The hover tint and the divider are looked up while painting, so a repaint is enough to bring
  // them to the new theme.
  connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
  refresh();
}

// Hover is not part of the props and survives the swap, so a row under the pointer stays tinted
// while its item changes.
void DesktopPendingItemWidget::setProps(Props props) {
  props_ = std::move(props);
  refresh();
}

void DesktopPendingItemWidget::setHovered(bool hovered) {
  // Repeated calls with the same value cost no repaint.
  if (hovered_ == hovered) return;
  hovered_ = hovered;
  update();
}

// Retry appears under the same condition as the retry icon in refresh(); Delete is offered in each
// state.
QStringList DesktopPendingItemWidget::menuEntries(const PendingItem& item) {
  QStringList entries;
  if (PendingRowLook::of(item).canRetry) entries << QStringLiteral("Retry Upload");
  entries << QStringLiteral("Delete");
  return entries;
}

QMenu* DesktopPendingItemWidget::buildContextMenu() {
  auto* menu = new ContextMenu(this);
  menu->setObjectName(QStringLiteral("pendingItemMenu"));
  for (const QString& entry : menuEntries(props_.item)) {
    // The label decides both the style and the callback. Whatever isn't "Delete" runs onRetry, so
    // a third entry would need a branch of its own.
    const bool isDelete = entry == QStringLiteral("Delete");
    QAction* action = isDelete ? menu->addDestructiveAction(entry) : menu->addAction(entry);
    connect(action, &QAction::triggered, this, [this, isDelete] {
      // The callback is looked up when the entry is chosen, not when the menu is built, so props
      // that arrive while the menu is open are the ones used.
      const auto& callback = isDelete ? props_.onDelete : props_.onRetry;
      if (callback) callback();
    });
  }
  return menu;
}

void DesktopPendingItemWidget::refresh() {
  // Taken once, so that the icon, duration, cursor and thumbnail below come from the same look.
  const PendingRowLook shown = look();
  name_->setText(props_.item.displayName);
  retryIcon_->setVisible(shown.canRetry);
  status_->setText(statusText());
  duration_->setText(shown.durationText);
  setCursor(shown.isClickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
  refreshThumbnail(shown);
  update();
}

void DesktopPendingItemWidget::refreshThumbnail(const PendingRowLook& shown) {
  thumbnail_->setFill(tintColor(shown.tint));
  // Compared before the stored kind is overwritten. Spinner and ring are kept while the kind stays
  // the same, so an upload that goes from one progress value to the next moves its existing ring
  // instead of getting a new one each time.
  const bool sameKind = shownThumbnail_ == shown.thumbnail;
  shownThumbnail_ = shown.thumbnail;
  switch (shown.thumbnail) {
    case Look::Thumbnail::spinner: {
      thumbnail_->setGlyph(std::nullopt);
      if (sameKind) break;
      auto* spinner = new ProgressRing(LibraryMetrics::Row::smallSpinner, LibraryMetrics::Row::ringStroke);
      spinner->setColor(LibraryMetrics::Row::accent(ThemeController::current()));
      thumbnail_->setCenter(spinner);
      break;
    }
    case Look::Thumbnail::progressRing: {
      thumbnail_->setGlyph(std::nullopt);
      // The cast gives null if the centre holds something other than a progress ring, and a new
      // ring is made then too.
      auto* ring = sameKind ? qobject_cast<RowProgressRing*>(thumbnail_->center()) : nullptr;
      if (!ring) {
        ring = new RowProgressRing(LibraryMetrics::Row::largeRing, LibraryMetrics::Row::ringStroke + 1,
                                   LibraryMetrics::Row::accent(ThemeController::current()));
        thumbnail_->setCenter(ring);
      }
      // Set for a kept ring as well as a new one, since progress is what changes between two calls
      // of the same kind.
      ring->setValue(props_.item.progress);
      break;
    }
    case Look::Thumbnail::microphone:
      // The glyph states empty the centre first, or an earlier spinner or ring would stay in the
      // square together with the glyph.
      thumbnail_->setCenter(nullptr);
      thumbnail_->setGlyph(Glyph::mic, LibraryMetrics::Row::stateGlyph, LibraryMetrics::Row::red);
      break;
    case Look::Thumbnail::retryGlyph:
      thumbnail_->setCenter(nullptr);
      thumbnail_->setGlyph(Glyph::refresh, LibraryMetrics::Row::stateGlyph, LibraryMetrics::Row::orange);
      break;
    case Look::Thumbnail::errorGlyph:
      thumbnail_->setCenter(nullptr);
      thumbnail_->setGlyph(Glyph::errorOutline, LibraryMetrics::Row::stateGlyph, LibraryMetrics::Row::red);
      break;
  }
}

void DesktopPendingItemWidget::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter p(this);
  if (hovered_) p.fillRect(rect(), LibraryMetrics::Row::hoverTint(theme));
  // The last row has nothing below it to be divided from.
  if (props_.isLast) return;
  paintRowDivider(p, *this, theme);
}

void DesktopPendingItemWidget::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  hovered_ = true;
  update();
}

void DesktopPendingItemWidget::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  hovered_ = false;
  update();
}

void DesktopPendingItemWidget::mouseReleaseEvent(QMouseEvent* event) {
  QWidget::mouseReleaseEvent(event);
  // Releasing outside the row cancels the click. A click on the retry icon is taken by the button
  // itself and doesn't arrive here, so onTap runs once for it.
  if (event->button() != Qt::LeftButton || !rect().contains(event->position().toPoint())) return;
  if (look().isClickable && props_.onTap) props_.onTap();
}

void DesktopPendingItemWidget::contextMenuEvent(QContextMenuEvent* event) {
  QMenu* menu = buildContextMenu();
  // popup() doesn't wait for a choice, so the menu is left to delete itself on closing; until then
  // the row is its parent and would take it along.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(event->globalPos());
}

}  // namespace app
