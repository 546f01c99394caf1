/*
 * Shows the dictation history as a page that switches between a progress ring, the list and an
 * empty notice. The history object holds the data: its change signal drives both refresh, which
 * picks the page, and the model, which feeds the list. A click on a card passes through the event
 * filter to onClicked, which either copies the text or opens the edit sheet. A save goes back
 * through saveEdit and updateDictation to the history. The history is held by reference and has to
 * outlive the screen, while the asynchronous steps guard against the screen going first.
 */
#include "features/settings/account/DictationHistoryScreen.h"

#include "features/dictation/DictationHistory.h"
#include "features/settings/account/DictationCardDelegate.h"
#include "features/settings/account/DictationEditSheet.h"
#include "features/settings/account/DictationHistoryModel.h"
#include "widgets/settings_kit/GlassHeader.h"
#include "widgets/settings_kit/SettingsStyles.h"
#include "widgets/settings_kit/SettingsSubScreen.h"
#include "utils/FailureText.h"
#include "utils/Logger.h"
#include "widgets/ClipboardUtils.h"
#include "widgets/DialogRoute.h"
#include "widgets/ProgressRing.h"
#include "widgets/ShowToast.h"
#include "widgets/StretchyBottomSheet.h"
#include "widgets/ThemeController.h"

#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("DictationHistoryScreen"));
  return instance;
}

constexpr SheetFractions kEditSheet{0.7, 0.5, 0.7};

}  // namespace

std::optional<QString> DictationHistoryScreen::textToSave(const QString& stored, const QString& typed) {
  const QString text = typed.trimmed();
  // The trimmed input is compared with the stored text as it is. Stored "hi" and typed " hi "
  // gives none; stored " hi " left untouched gives "hi", which is saved. Blanks alone give none,
  // so an edit cannot empty a dictation.
  if (text.isEmpty() || text == stored) return std::nullopt;
  return text;
}

DictationHistoryScreen::DictationHistoryScreen(DictationHistory& history, bool wide, std::function<void()> onBack,
                                               QWidget* parent)
    : QWidget(parent),
      history_(history),
      wide_(wide),
      model_(new DictationHistoryModel(history, this)),
      delegate_(new DictationCardDelegate(wide, this)) {
  setObjectName(QStringLiteral("dictationHistoryScreen"));
  const Theme& theme = ThemeController::current();
  const bool dark = theme.isDark();
  // The frame gives the header on narrow layouts; the body replaces its scroll area.
  QScrollArea* frame = makeSettingsSubScreen(this, wide, QStringLiteral("Dictation History"),
                                             QStringLiteral("dictationHistoryBack"), std::move(onBack));
  // The pages are told apart by index: 0 loading, 1 list, 2 empty. refresh() and body() rely on
  // the order of the addWidget calls below.
  stack_ = new QStackedWidget(frame);
  auto* loading = new QWidget(stack_);
  auto* loadingColumn = new QVBoxLayout(loading);
  auto* ring = new ProgressRing(20, 2, loading);
  ring->setObjectName(QStringLiteral("dictationHistoryLoading"));
  loadingColumn->addWidget(ring, 0, Qt::AlignCenter);
  stack_->addWidget(loading);

  auto* listBox = new QWidget(stack_);
  auto* listColumn = new QVBoxLayout(listBox);
  listColumn->setContentsMargins(wide ? 16 : 20, wide ? 12 : 16, wide ? 16 : 20, 0);
  list_ = new QListView(listBox);
  listColumn->addWidget(list_);
  list_->setObjectName(QStringLiteral("dictationHistoryList"));
  list_->setModel(model_);
  list_->setItemDelegate(delegate_);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  // Every card has room for its three lines: a history of thousands lays out
  // without measuring each text.
  list_->setUniformItemSizes(true);
  list_->setMouseTracking(true);
  list_->viewport()->setAutoFillBackground(false);
  list_->setStyleSheet(QStringLiteral("QListView{background:transparent;}"));
  // Mouse events of an item view arrive at its viewport, not at the view, so the filter has to sit
  // there.
  list_->viewport()->installEventFilter(this);
  stack_->addWidget(listBox);

  auto* empty = new QWidget(stack_);
  empty->setObjectName(QStringLiteral("dictationHistoryEmpty"));
  auto* emptyColumn = new QVBoxLayout(empty);
  emptyColumn->addStretch();
  auto* icon = new QLabel(empty);
  icon->setPixmap(glyphPixmap(Glyph::document, 40, SettingsStyles::secondaryText(dark), devicePixelRatioF()));
  icon->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(icon);
  auto* headline = makeSettingsText(QStringLiteral("No dictations yet"), SettingsStyles::titleSize(wide) + 3,
                                    QFont::DemiBold, SettingsStyles::primaryText(dark), empty);
  headline->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(headline);
  auto* line = makeSettingsText(
      QStringLiteral("Your dictation history will appear here once you start using the dictation feature"),
      SettingsStyles::lineSize(wide) + 1, QFont::Normal, SettingsStyles::dimmedText(theme), empty);
  line->setAlignment(Qt::AlignCenter);
  line->setWordWrap(true);
  emptyColumn->addWidget(line);
  emptyColumn->addStretch();
  stack_->addWidget(empty);

  // The list scrolls itself: the frame's scroll area only holds it.
  frame->setWidgetResizable(true);
  frame->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  frame->setWidget(stack_);

  // The signal only reports later changes, so refresh() is also called once for the state the
  // history is in now.
  connect(&history, &DictationHistory::changed, this, &DictationHistoryScreen::refresh);
  refresh();
  QPointer<DictationHistoryScreen> self(this);
  // The zero timer lets the constructor return to the event loop before the load starts. A history
  // that is already loaded is not read again, and the load runs on when the `loading` task is
  // dropped.
  QTimer::singleShot(0, this, [self] {
    if (self && !self->history_.isDictationHistoryLoaded()) auto loading = self->history_.loadDictationHistory();
  });
}

DictationHistoryScreen::~DictationHistoryScreen() { closeSheet(); }

// A closed sheet waits for the event loop to go; it is no longer the open one.
DictationEditSheet* DictationHistoryScreen::editSheet() const {
  return route_ && !route_->isClosed() ? sheet_.data() : nullptr;
}

// Derived from the page on show, so there is no second state to keep in step.
DictationHistoryScreen::Body DictationHistoryScreen::body() const {
  switch (stack_->currentIndex()) {
    case 0:
      return Body::loading;
    case 1:
      return Body::list;
    default:
      return Body::empty;
  }
}

void DictationHistoryScreen::refresh() {
  // Loading comes first: the ring replaces the list even when the history already has items.
  if (history_.isLoadingDictationHistory()) {
    stack_->setCurrentIndex(0);
  } else {
    stack_->setCurrentIndex(history_.dictationHistory().isEmpty() ? 2 : 1);
  }
}

bool DictationHistoryScreen::eventFilter(QObject* watched, QEvent* event) {
  // Acts on the release of the left button. The event's position is in viewport coordinates, which
  // indexAt and visualRect expect as well. The event is then passed on, so the list still handles
  // it.
  if (watched == list_->viewport() && event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint at = mouse->position().toPoint();
    const QModelIndex index = list_->indexAt(at);
    if (index.isValid() && mouse->button() == Qt::LeftButton) onClicked(index, at);
  }
  return QWidget::eventFilter(watched, event);
}

void DictationHistoryScreen::onClicked(const QModelIndex& index, const QPoint& at) {
  const QRect row = list_->visualRect(index);
  if (!delegate_->cardRect(row).contains(at)) return;  // the gap between cards
  const auto& history = history_.dictationHistory();
  if (index.row() >= history.size()) return;
  // A copy, not a reference, so the item stays valid if the history's list changes during the
  // calls below.
  const DictationItem item = history.at(index.row());
  // The button lies inside the card, so it is tested first; a click anywhere else on the card
  // opens the editor.
  if (delegate_->copyButtonRect(row).contains(at)) {
    copyToClipboard(item.text);
  } else {
    showEditDialog(item);
  }
}

void DictationHistoryScreen::showEditDialog(const DictationItem& item) {
  // Only one edit sheet is open at a time; text typed into an earlier one is dropped.
  closeSheet();
  QPointer<DictationHistoryScreen> self(this);
  auto* sheet = new DictationEditSheet(
      item.text,
      [self, item](const QString& typed) {
        if (self) self->saveEdit(item, typed);
      },
      [self] {
        if (self) self->closeSheet();
      });
  sheet_ = sheet;
  route_ = StretchyBottomSheet::push(this, sheet, QString(), {}, kEditSheet);
}

void DictationHistoryScreen::closeSheet() {
  // The route may have been closed already but not destroyed yet, so it is asked before being
  // closed. Clearing it makes a second call harmless, such as the destructor's after a save.
  if (route_ && !route_->isClosed()) route_->close();
  route_.clear();
}

void DictationHistoryScreen::saveEdit(const DictationItem& item, const QString& typed) {
  // `item` lives in the sheet's callback. It can still be used after this call because a closed
  // sheet is only destroyed later, from the event loop.
  closeSheet();
  if (const std::optional<QString> text = textToSave(item.text, typed)) auto saving = updateDictation(item.id, *text);
}

// Both strings are taken by value so that they live in the coroutine frame while the update is
// pending. A failure ends here in a log line and a toast and does not reach the caller, which
// dropped the task. The toasts need the screen, so `self` is checked after the await.
QCoro::Task<> DictationHistoryScreen::updateDictation(QString id, QString text) {
  QPointer<DictationHistoryScreen> self(this);
  try {
    auto updating = history_.updateDictationInHistory(id, text);
    co_await updating;
  } catch (...) {
    logger().warning(QStringLiteral("Dictation not updated: ") + describeFailure(std::current_exception()));
    if (self) showToast(self, QStringLiteral("Failed to update dictation"), {.isError = true});
    co_return;
  }
  if (self) showToast(self, QStringLiteral("Dictation updated"), {.icon = Glyph::checkCircle});
}

void DictationHistoryScreen::copyToClipboard(const QString& text) {
  QPointer<DictationHistoryScreen> self(this);
  // The text and the screen are parameters, not captures. The lambda is a temporary that dies at
  // the end of this statement, while its coroutine may still be suspended; captures would die with
  // it, but parameters are copied into the coroutine frame.
  auto copying = [](QString copied, QPointer<DictationHistoryScreen> screen) -> QCoro::Task<> {
    auto copyToClipboardCall = ClipboardUtils::copyToClipboard(copied);
    co_await copyToClipboardCall;
    if (screen) showToast(screen, QStringLiteral("Copied to clipboard"), {.icon = Glyph::checkCircle});
  }(text, self);
}

}  // namespace app
