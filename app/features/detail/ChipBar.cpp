/*
 * Turns the props and the provider's outputs into a row of chip buttons and sends taps and menu
 * choices back through the props' callbacks. setProps and the provider's changed signal both lead
 * to rebuild, which asks ChipBarModel for the chips and matches them with the buttons it already
 * has. Buttons live in buttons_ under a key made of kind and chip key, and laidOut_ remembers
 * their last order. Folding the bar away runs separately, on collapse_, whose ticks set height and
 * opacity.
 */
#include "features/detail/ChipBar.h"

#include "features/detail/ChipButton.h"
#include "features/detail/DetailMetrics.h"
#include "widgets/detail_kit/HapticFeedback.h"
#include "widgets/detail_kit/ScrollController.h"
#include "features/library/desktop/SidebarFileList.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "theme.h"
#include "widgets/ContextMenu.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>

#include <cmath>

namespace app {
namespace {

using M = DetailMetrics::ChipBar;

// Chip widgets are keyed by kind and key, so a result and a run of the same id never share one.
QString widgetKey(const ChipBarModel::Chip& chip) {
  // chipWidget looks keys up in buttons_ as they are, so it needs this prefixed form as well.
  return QString::number(int(chip.kind)) + QLatin1Char(':') + chip.key;
}

}  // namespace

ChipBar::ChipBar(SelectedVideoProvider& provider, ScrollController& scroll, QWidget* parent)
    : QWidget(parent), provider_(&provider), scroll_(&scroll), collapse_(M::fadeMs) {
  setObjectName(QStringLiteral("chipBar"));
  area_ = new QScrollArea(this);
  area_->setObjectName(QStringLiteral("chipBarScroll"));
  area_->setFrameShape(QFrame::NoFrame);
  // The bar is hidden but still holds the scroll position, which is what the controller attaches
  // to below.
  area_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area_->setWidgetResizable(true);
  SidebarFileList::makeTransparent(area_);
  row_ = new QWidget;
  row_->setAutoFillBackground(false);
  rowLayout_ = new QHBoxLayout(row_);
  rowLayout_->setContentsMargins(M::sidePadding, 0, M::sidePadding, 0);
  rowLayout_->setSpacing(M::gap);
  // The trailing stretch takes up spare width and keeps the chips at the left.
  rowLayout_->addStretch(1);
  area_->setWidget(row_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(area_);
  setFixedHeight(M::height);
  scroll_->attach(area_->horizontalScrollBar());
  collapse_.setOnTick([this] { applyCollapse(); });
  connect(&provider, &SelectedVideoProvider::changed, this, &ChipBar::rebuild);
  // The signal reports later changes only, so the first set of chips is built here.
  rebuild();
}

ChipBar::~ChipBar() {
  // The controller may already be attached to another bar's scroll bar, and detaching it then
  // would cut that one off. scroll_ is null if the controller went first.
  if (scroll_ && scroll_->bar() == area_->horizontalScrollBar()) scroll_->detach();
}

void ChipBar::setProps(Props props) {
  props_ = std::move(props);
  // Compares the wanted state with where the animation is heading: forward or completed means
  // folded or folding. Props that leave this unchanged do not start it again.
  if (ChipBarModel::collapsed(inputs()) != (collapse_.status() == AnimationController::Status::forward ||
                                            collapse_.status() == AnimationController::Status::completed)) {
    ChipBarModel::collapsed(inputs()) ? collapse_.forward() : collapse_.reverse();
  }
  rebuild();
}

ChipBarModel::Inputs ChipBar::inputs() const {
  ChipBarModel::Inputs in;
  in.selectedIndex = props_.selectedIndex;
  in.selectedResultKey = props_.selectedResultKey;
  in.hideAskAi = props_.hideAskAi;
  in.hideAddButton = props_.hideAddButton;
  // The model sees only whether a callback is set, so an unset one reads as an action that is not
  // offered.
  in.hasCopyTranscript = bool(props_.onCopyTranscript);
  in.hasTranslate = bool(props_.onTranslate);
  in.showingTranslation = props_.showingTranslation;
  in.translating = props_.translating;
  in.hasCopySummary = bool(props_.onCopySummary);
  in.hasToggleExpandAll = bool(props_.onToggleExpandAll);
  in.hasEditResult = bool(props_.onEditResult);
  in.hasCopyResult = bool(props_.onCopyResult);
  in.hasToggleLinks = bool(props_.onToggleLinks);
  in.hasToggleScreenshots = bool(props_.onToggleScreenshots);
  in.hasDownloadResult = bool(props_.onDownloadResult);
  in.hasDeleteResult = bool(props_.onDeleteResult);
  in.inputFocused = props_.inputFocused;
  in.keyboardShown = props_.keyboardShown;
  return in;
}

void ChipBar::rebuild() {
  // The provider may be destroyed before the bar; the chips shown last then stay.
  if (!provider_) return;
  chips_ = ChipBarModel::chips(inputs(), provider_->postProcess().userPromptResponses, provider_->templatesInFlight(),
                               provider_->templateTitlesInFlight());
  QSet<QString> shown;
  QList<QWidget*> order;
  order.reserve(chips_.size());
  for (const ChipBarModel::Chip& chip : chips_) {
    const QString key = widgetKey(chip);
    shown.insert(key);
    ChipButton* button = buttons_.value(key);
    if (!button) {
      // Made once per chip and reused by every rebuild after.
      button = new ChipButton(row_);
      buttons_.insert(key, button);
    }
    order.append(button);
    button->setChip(chip);
    // Both handlers read the chip from the button when they run, so they act on what the latest
    // setChip stored and not on the chip of this pass.
    button->setOnTap([this, button] { tap(button->chip()); });
    button->setOnContextMenu([this, button](const QPoint& at) {
      if (QMenu* menu = buildContextMenu(button->chip().key)) {
        // The menu's parent is the bar, so without this each right click would leave a menu behind
        // until the bar goes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(at);
      }
    });
  }
  for (auto it = buttons_.begin(); it != buttons_.end();) {
    if (shown.contains(it.key())) {
      ++it;
      continue;
    }
    // deleteLater waits for the event loop, so the button is hidden now. It cannot be deleted
    // directly, because a rebuild may start inside that button's own tap handler.
    it.value()->hide();
    it.value()->deleteLater();
    it = buttons_.erase(it);
  }
  // The row is laid out again only when its order changed, in one pass.
  if (order != laidOut_) {
    while (rowLayout_->count() > 0) delete rowLayout_->takeAt(rowLayout_->count() - 1);
    // Deleting the layout items left the buttons alive, as a layout item does not own its widget.
    // The old stretch went with them and is added anew. A chip whose text alone changed keeps its
    // button, so the order compares equal and none of this runs.
    for (QWidget* button : order) rowLayout_->addWidget(button);
    rowLayout_->addStretch(1);
    laidOut_ = order;
  }
  updateGrowth();
}

void ChipBar::updateGrowth() {
  for (ChipButton* button : std::as_const(buttons_)) {
    const auto& chip = button->chip();
    std::optional<qreal> grow;
    if (chip.kind == ChipBarModel::Kind::processing && props_.growth) grow = props_.growth(chip.key);
    // Tests whether there is a progress, not its value: a grow at 0 is drawn at the curve's start,
    // while a chip that does not grow gets the full 1.0.
    button->setGrowth(grow ? AnimationController::transform(AnimationController::Curve::easeOutBack, *grow) : 1.0);
  }
}

void ChipBar::tap(const ChipBarModel::Chip& chip) {
  switch (chip.kind) {
    case ChipBarModel::Kind::fixed:
      if (props_.onTabSelected) props_.onTabSelected(chip.index);
      break;
    case ChipBarModel::Kind::result:
      if (props_.onResultChipTap) props_.onResultChipTap(chip.key, chip.value);
      break;
    case ChipBarModel::Kind::processing:
      if (props_.onProcessingChipTap) props_.onProcessingChipTap(chip.key, ChipBarModel::processingValue(chip));
      break;
    case ChipBarModel::Kind::add:
      if (props_.onAddTemplate) props_.onAddTemplate();
      break;
  }
  // Runs for each kind of chip, even when its callback is not set.
  HapticFeedback::lightImpact();
}

QMenu* ChipBar::buildContextMenu(const QString& key) {
  const auto chip = std::find_if(chips_.cbegin(), chips_.cend(), [&](const ChipBarModel::Chip& c) {
    // A run in flight may share its key with a result, so the kind is checked too; processing and
    // add chips find no match here and get no menu.
    return c.key == key && (c.kind == ChipBarModel::Kind::fixed || c.kind == ChipBarModel::Kind::result);
  });
  if (chip == chips_.cend()) return nullptr;
  const QList<ChipBarModel::MenuEntry> entries = ChipBarModel::menu(*chip, inputs());
  if (entries.isEmpty()) return nullptr;
  auto* menu = new ContextMenu(this);
  menu->setObjectName(QStringLiteral("chipMenu"));
  for (const auto& entry : entries) {
    if (entry.separator) {
      menu->addSeparator();
      continue;
    }
    QAction* action = entry.destructive ? menu->addDestructiveAction(entry.text) : menu->addAction(entry.text);
    action->setEnabled(entry.enabled);
    const ChipBarModel::Action what = entry.action;
    // Copied because a rebuild may replace chips_ while the menu is still open, which would leave
    // the iterator dangling.
    const QString chipKey = chip->key;
    connect(action, &QAction::triggered, this, [this, what, chipKey] { run(what, chipKey); });
  }
  return menu;
}

void ChipBar::run(ChipBarModel::Action action, const QString& key) {
  using A = ChipBarModel::Action;
  // Tested again at the time of the click, since setProps may have removed a callback after the
  // menu was built.
  const auto call = [](const std::function<void()>& f) {
    if (f) f();
  };
  const auto callKey = [&key](const KeyCallback& f) {
    if (f) f(key);
  };
  switch (action) {
    case A::none: break;
    case A::copyTranscript: call(props_.onCopyTranscript); break;
    case A::translate: call(props_.onTranslate); break;
    case A::copySummary: call(props_.onCopySummary); break;
    case A::toggleExpandAll: call(props_.onToggleExpandAll); break;
    case A::edit: callKey(props_.onEditResult); break;
    case A::copyResult: callKey(props_.onCopyResult); break;
    case A::toggleLinks: callKey(props_.onToggleLinks); break;
    case A::toggleScreenshots: callKey(props_.onToggleScreenshots); break;
    case A::download: callKey(props_.onDownloadResult); break;
    case A::deleteResult: callKey(props_.onDeleteResult); break;
  }
}

void ChipBar::applyCollapse() {
  // The height folds in the first 100 ms; the row fades over the whole 200 ms.
  const qreal v = collapse_.value();
  // At v = 0.25 the fold is 0.25 * 200 / 100 = 0.5, so half the height is left at opacity 0.75.
  // From v = 0.5 on the fold is 1 and only the fade continues. Multiplying first keeps the
  // division in floating point.
  const qreal fold = qMin<qreal>(1, v * M::fadeMs / M::collapseMs);
  // A bar with padding of its own (the sticky copy) keeps the row's full height inside it.
  const QMargins pad = contentsMargins();
  setFixedHeight(int(std::lround(M::height * (1 - fold))) + pad.top() + pad.bottom());
  // The effect exists only while folding: the desktop never folds the bar.
  auto* fade = qobject_cast<QGraphicsOpacityEffect*>(row_->graphicsEffect());
  if (v > 0 && !fade) {
    fade = new QGraphicsOpacityEffect(row_);
    row_->setGraphicsEffect(fade);
  }
  if (fade) fade->setOpacity(1 - v);
  // Removing the effect also deletes it, so this must come after the last use of fade.
  if (v == 0) row_->setGraphicsEffect(nullptr);
  // A fully folded row is hidden, and the first tick below 1 on the way back shows it again.
  row_->setVisible(v < 1);
}

}  // namespace app
