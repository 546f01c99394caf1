/*
 * Builds a picker with two searchable tabs and turns a tapped row into a reopened result or a new
 * run. Search text goes through a query setter, which filters a full list into a shown list and
 * rebuilds that tab's rows from it; each row carries its own copy of the template. Loading,
 * deleting and running are coroutines that can outlast the sheet, so after a suspension they test
 * a QPointer and closed_, or use only what they were handed. Those tests rely on closing through
 * close_, which sets the flag first.
 */
#include "features/templates/TemplateSelectionSheet.h"

#include "features/library/desktop/SidebarFileList.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/templates/CustomTemplateService.h"
#include "features/templates/TemplateEditSheet.h"
#include "features/templates/TemplateListItem.h"
#include "features/templates/TemplatesData.h"
#include "services/FileSystemService.h"
#include "utils/Clock.h"
#include "utils/Logger.h"
#include "widgets/ContextMenu.h"
#include "widgets/DesktopModal.h"
#include "widgets/Glyph.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/DialogRoute.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QStackedWidget>
#include <QAction>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("TemplateSelectionSheet"));
  return instance;
}

constexpr int kSearchHeight = 36;
constexpr qreal kContentHeightFraction = 0.65;
constexpr int kContentWidth = 400;

// Lower-cases only the text; the second argument must arrive lower-cased, or a capital in it would
// never match.
bool contains(const QString& text, const QString& lowered) { return text.toLower().contains(lowered); }

void dropFocus() {
  if (QWidget* focused = QApplication::focusWidget()) focused->clearFocus();
}

ToastOptions errorToast() {
  ToastOptions options;
  options.isError = true;
  return options;
}

ToastOptions checkToast() {
  ToastOptions options;
  options.icon = Glyph::checkCircle;
  return options;
}

// The run goes on after the sheet has closed, so it holds nothing of it.
QCoro::Task<> runTemplate(TemplateProcessor* runs, QPointer<QWidget> context, QString fileId,
                          TemplateProcessor::OnCompleted onCompleted, TemplateProcessor::OnStarted onStarted,
                          Template tmpl, std::optional<QString> failedKey, SelectedVideoProvider* provider,
                          ApiClient* apiClient) {
  auto running = TemplateProcessor::run(runs, context, fileId, std::move(onCompleted), std::move(onStarted), tmpl);
  co_await running;
  // The new result took the failed one's place in the holder; the service drops it too.
  if (!failedKey || provider->postProcess().userPromptResponses.contains(*failedKey)) co_return;
  // Reached only when a failed result was being replaced and its key has left the holder. While
  // the holder still lists that key, the stored copy is kept as well.
  FileSystemService fileSystem(apiClient);
  // Stays false both when the service refuses and when the call throws, so either way the warning
  // below says that the old result is still there.
  bool removed = false;
  try {
    auto deleteTemplateOutputCall = fileSystem.deleteTemplateOutput(fileId, *failedKey);
    removed = co_await deleteTemplateOutputCall;
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Failed to remove the failed result ") + *failedKey, QString::fromUtf8(e.what()));
  }
  if (!removed) logger().warning(QStringLiteral("The failed result stays on the service: ") + *failedKey);
}

// Clears the focus 100 ms and again 200 ms after the call, so a widget that gains focus between
// the two passes loses it too. It is a free function that touches no sheet, because it is started
// right after the sheet has been closed.
QCoro::Task<> unfocusLater() {
  auto firstPause = Clock::current().sleep(std::chrono::milliseconds(100));
  co_await firstPause;
  dropFocus();
  auto secondPause = Clock::current().sleep(std::chrono::milliseconds(100));
  co_await secondPause;
  dropFocus();
}

}  // namespace

TemplateSelectionSheet::TemplateSelectionSheet(SelectedVideoProvider& provider, QString fileId,
                                               std::function<void()> close, TemplateProcessor::OnStarted onStarted,
                                               TemplateProcessor::OnCompleted onCompleted,
                                               TemplateProcessor* templateRuns, ApiClient* apiClient, QWidget* parent)
    : QWidget(parent),
      provider_(provider),
      fileId_(std::move(fileId)),
      templateRuns_(templateRuns),
      apiClient_(apiClient),
      onStarted_(std::move(onStarted)),
      onCompleted_(std::move(onCompleted)) {
  setObjectName(QStringLiteral("templateSelectionSheet"));
  QPointer<TemplateSelectionSheet> self(this);
  // The flag is set before the caller's close runs, so whatever that call triggers already sees a
  // closed sheet. closeAction() hands out copies that may outlive the sheet, hence the weak
  // pointer; the caller's close still runs then.
  close_ = [self, close = std::move(close)] {
    if (self) self->closed_ = true;
    if (close) close();
  };
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("templateTabs"));
  tabs_->setDocumentMode(true);
  builtIn_ = makeTab(QStringLiteral("templates"), QStringLiteral("No templates found"));
  custom_ = makeTab(QStringLiteral("history"), QStringLiteral("No custom prompts yet"));
  // Tab does not store its page. The stack was created as a child of the page, so its parent is
  // the widget to add here.
  tabs_->addTab(builtIn_.states->parentWidget(), QStringLiteral("Templates"));
  tabs_->addTab(custom_.states->parentWidget(), QStringLiteral("History"));
  column->addWidget(tabs_);
  connect(builtIn_.search, &QLineEdit::textChanged, this, &TemplateSelectionSheet::setTemplateQuery);
  connect(custom_.search, &QLineEdit::textChanged, this, &TemplateSelectionSheet::setCustomQuery);
  // QLineEdit::clear emits textChanged, so the button needs no code of its own: the query setter
  // receives an empty text, hides the button and restores the full list.
  connect(builtIn_.clear, &QToolButton::clicked, builtIn_.search, &QLineEdit::clear);
  connect(custom_.clear, &QToolButton::clicked, custom_.search, &QLineEdit::clear);
  connect(tabs_, &QTabWidget::currentChanged, this, [this] { safelyUnfocus(); });
  connect(&ThemeController::instance(), &ThemeController::changed, this, &TemplateSelectionSheet::applyTheme);

  allTemplates_ = TemplatesData::getTemplates();
  shownTemplates_ = allTemplates_;
  rebuildTemplates();
  rebuildCustom();
  // Not awaited: a QCoro task starts at once and runs to its first suspension, then finishes by
  // itself. The constructor goes on while the History tab shows its loading page.
  loadCustomTemplates();
  safelyUnfocus();
  // Has to come after both makeTab calls, since it works on their labels and search fields.
  applyTheme();
}

// Builds one tab page and returns pointers to the parts that change later; the widgets themselves
// belong to the page. The name becomes the prefix of the object names, so "history" gives
// "historySearch", "historyList" and so on.
TemplateSelectionSheet::Tab TemplateSelectionSheet::makeTab(const QString& name, const QString& emptyText) {
  Tab tab;
  auto* page = new QWidget;
  page->setObjectName(name + QStringLiteral("Page"));
  auto* column = new QVBoxLayout(page);
  column->setContentsMargins(12, 12, 12, 0);
  column->setSpacing(8);
  auto* searchRow = new QHBoxLayout;
  tab.search = new QLineEdit(page);
  tab.search->setObjectName(name + QStringLiteral("Search"));
  tab.search->setPlaceholderText(QStringLiteral("Search"));
  tab.search->setFixedHeight(kSearchHeight);
  tab.clear = new QToolButton(page);
  tab.clear->setObjectName(name + QStringLiteral("SearchClear"));
  tab.clear->setText(QStringLiteral("✕"));
  tab.clear->setAutoRaise(true);
  tab.clear->setVisible(false);
  searchRow->addWidget(tab.search, 1);
  searchRow->addWidget(tab.clear);
  column->addLayout(searchRow);

  tab.states = new QStackedWidget(page);
  auto* scroll = new QScrollArea;
  scroll->setObjectName(name + QStringLiteral("List"));
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget;
  tab.rows = new QVBoxLayout(body);
  tab.rows->setContentsMargins(0, 0, 0, 0);
  tab.rows->setSpacing(0);
  // This stretch stays the last item of the layout and pushes the rows to the top. Rows are
  // inserted in front of it, and clearRows stops when it alone is left.
  tab.rows->addStretch(1);
  scroll->setWidget(body);
  SidebarFileList::makeTransparent(scroll);  // the rows draw on the sheet's own background
  // The order of the three addWidget calls on the stack fixes the page numbers used by the rebuild
  // methods: 0 is the list, 1 the empty text, 2 the loading text.
  tab.states->addWidget(scroll);
  tab.empty = new QLabel(emptyText);
  tab.empty->setObjectName(name + QStringLiteral("Empty"));
  tab.empty->setAlignment(Qt::AlignCenter);
  tab.states->addWidget(tab.empty);
  auto* loading = new QLabel(QStringLiteral("Loading…"));
  loading->setObjectName(name + QStringLiteral("Loading"));
  loading->setAlignment(Qt::AlignCenter);
  tab.states->addWidget(loading);
  column->addWidget(tab.states, 1);
  return tab;
}

// An empty query returns the whole list. Otherwise a template is kept once if either field
// contains the query: "NOTE" finds the title "Meeting notes", while "notes " with its trailing
// space does not.
QList<Template> TemplateSelectionSheet::filterTemplates(const QList<Template>& all, const QString& query) {
  if (query.isEmpty()) return all;
  const QString lowered = query.toLower();
  QList<Template> out;
  for (const Template& t : all) {
    if (contains(t.title, lowered) || contains(t.description, lowered)) out << t;
  }
  return out;
}

// Differs from filterTemplates in the prompt: "budget" also finds a personal template that has the
// word only in its prompt, although the row may not show why it matched.
QList<Template> TemplateSelectionSheet::filterCustomTemplates(const QList<Template>& all, const QString& query) {
  if (query.isEmpty()) return all;
  const QString lowered = query.toLower();
  QList<Template> out;
  for (const Template& t : all) {
    if (contains(t.title, lowered) || contains(t.description, lowered) || contains(t.prompt, lowered)) out << t;
  }
  return out;
}

// No result gives false. A result without an "error" entry, or with one that is not a boolean,
// reads as false from toBool() and is therefore reopened; only a true error makes the caller run
// the template again.
bool TemplateSelectionSheet::reopensExisting(const std::optional<std::pair<QString, QJsonObject>>& existing) {
  return existing && !existing->second.value(QStringLiteral("error")).toBool();
}

void TemplateSelectionSheet::setTemplateQuery(const QString& query) {
  // Updated before the early return, so the button follows the field even when the query is the
  // same as the last one.
  builtIn_.clear->setVisible(!query.isEmpty());
  if (query == templateQuery_) return;
  templateQuery_ = query;
  ++filterRuns_;
  // Filters the full list, not the shown one, so deleting a letter brings back rows that the
  // longer query had removed.
  shownTemplates_ = filterTemplates(allTemplates_, query);
  rebuildTemplates();
}

void TemplateSelectionSheet::setCustomQuery(const QString& query) {
  custom_.clear->setVisible(!query.isEmpty());
  if (query == customQuery_) return;
  customQuery_ = query;
  ++filterRuns_;
  // During the first load the full list is still empty, so this yields nothing; rebuildCustom
  // keeps the loading page up in that case instead of the empty text.
  shownCustom_ = filterCustomTemplates(allCustom_, query);
  rebuildCustom();
}

namespace {

void clearRows(QVBoxLayout* rows) {
  // One item is left on purpose: the trailing stretch from makeTab.
  while (rows->count() > 1) {
    QLayoutItem* item = rows->takeAt(0);
    // takeAt passes the layout item to the caller, and deleting the item does not delete its
    // widget, so both need releasing. deleteLater waits for the event loop, so a row whose own
    // handler is still running is not destroyed under it.
    if (QWidget* w = item->widget()) w->deleteLater();
    delete item;
  }
}

}  // namespace

void TemplateSelectionSheet::rebuildTemplates() {
  clearRows(builtIn_.rows);
  for (qsizetype i = 0; i < shownTemplates_.size(); ++i) {
    // Copied into the row's callback, because the shown list may be replaced by a search or a
    // reload while the row exists.
    const Template tmpl = shownTemplates_[i];
    auto* row = new TemplateListItem(tmpl, false, [this, tmpl] { handleTemplateSelection(tmpl); });
    // Index i equals the number of rows already inserted, which puts the new row after them and
    // before the stretch.
    builtIn_.rows->insertWidget(int(i), row);
  }
  builtIn_.states->setCurrentIndex(shownTemplates_.isEmpty() ? 1 : 0);
}

void TemplateSelectionSheet::rebuildCustom() {
  clearRows(custom_.rows);
  for (qsizetype i = 0; i < shownCustom_.size(); ++i) {
    const Template tmpl = shownCustom_[i];
    auto* row = new TemplateListItem(tmpl, false, [this, tmpl] { handleTemplateSelection(tmpl); });
    row->setOnContextMenu([this, tmpl](const QPoint& at) { showRowMenu(tmpl, at); });
    custom_.rows->insertWidget(int(i), row);
  }
  // Tells an empty collection from a search without hits: with five personal templates and no
  // match the text is "No templates found".
  custom_.empty->setText(allCustom_.isEmpty() ? QStringLiteral("No custom prompts yet") : QStringLiteral("No templates found"));
  // Loading wins over the empty text, so a list that has not arrived yet is not reported as empty.
  custom_.states->setCurrentIndex(loadingCustom_ ? 2 : shownCustom_.isEmpty() ? 1 : 0);
}

// popup returns at once and the menu frees itself on closing. Both actions hold their own copy of
// the template, since the row that opened the menu may be rebuilt in the meantime.
void TemplateSelectionSheet::showRowMenu(const Template& tmpl, const QPoint& globalPos) {
  auto* menu = new ContextMenu(this);
  menu->setObjectName(QStringLiteral("templateRowMenu"));
  menu->setAttribute(Qt::WA_DeleteOnClose);
  QAction* duplicate = menu->addAction(QStringLiteral("Duplicate"));
  QAction* remove = menu->addDestructiveAction(QStringLiteral("Delete"));
  connect(duplicate, &QAction::triggered, this, [this, tmpl] { showEditTemplateDialog(tmpl); });
  connect(remove, &QAction::triggered, this, [this, tmpl] { showDeleteTemplateDialog(tmpl); });
  menu->popup(globalPos);
}

// Shows the loading page, fetches, and keeps only the templates marked as custom. It is also the
// reload after an edit or a deletion. On failure the full and shown lists are left alone, so the
// rows of an earlier load come back.
QCoro::Task<> TemplateSelectionSheet::loadCustomTemplates() {
  QPointer<TemplateSelectionSheet> self(this);
  loadingCustom_ = true;
  rebuildCustom();
  try {
    auto fetchTemplatesCall = CustomTemplateService::fetchTemplates();
    QList<Template> fetched = co_await fetchTemplatesCall;
    // The sheet may have been closed or destroyed during the fetch; no member may be touched
    // before this test.
    if (!self || self->closed_) co_return;
    QList<Template> personal;
    for (Template& t : fetched) {
      if (t.isCustom) personal << std::move(t);
    }
    allCustom_ = personal;
    shownCustom_ = personal;  // whatever the field holds; its next change filters again
    loadingCustom_ = false;
    logger().info(QStringLiteral("✅ Loaded %1 custom templates").arg(personal.size()));
    rebuildCustom();
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("❌ Error loading custom templates"), QString::fromUtf8(e.what()));
    if (!self || self->closed_) co_return;
    // Must be cleared before rebuildCustom, which would otherwise select the loading page again.
    loadingCustom_ = false;
    rebuildCustom();
    showToast(this, QStringLiteral("Failed to load custom templates"), errorToast());
  }
}

// Takes the template by value, because the row and the sheet it came from may be gone before the
// coroutine ends.
QCoro::Task<> TemplateSelectionSheet::handleTemplateSelection(Template tmpl) {
  logger().info(QStringLiteral("Attempting to process template: ") + tmpl.id);
  const auto existing = provider_.findExistingTemplateResponse(tmpl.id);
  if (reopensExisting(existing)) {
    logger().info(QStringLiteral("Template already generated, switching to existing tab: ") + existing->first);
    // Copied out first: close_() may destroy the sheet and onCompleted_ with it, and the callback
    // runs only after that.
    const auto onCompleted = onCompleted_;
    close_();
    QJsonObject value = existing->second;
    // Set on a local copy, so the flag reaches the callback but is not written into the
    // recording's stored result.
    value.insert(QStringLiteral("switchToTab"), true);
    if (onCompleted) onCompleted(existing->first, value);
    co_return;
  }
  std::optional<QString> failedKey;
  // A result that gets this far is a failed one. Its key goes along so that runTemplate can delete
  // the stored copy once the new result has replaced it.
  if (existing) failedKey = existing->first;
  dropFocus();
  // Started before close_(), while the members it reads still exist. runTemplate receives copies
  // and pointers to longer-lived objects, and the sheet itself only as a QPointer, which turns
  // null when the sheet is destroyed.
  auto run = runTemplate(templateRuns_, QPointer<QWidget>(this), fileId_, onCompleted_, onStarted_, std::move(tmpl), failedKey,
                         &provider_, apiClient_);
  close_();
  unfocusLater();
  co_await run;  // the sheet may be gone by now: nothing of it is touched after this
}

void TemplateSelectionSheet::showEditTemplateDialog(const Template& tmpl) {
  QPointer<TemplateSelectionSheet> self(this);
  // The edit sheet may report back after this one has closed; the list is reloaded only if it is
  // still open.
  TemplateEditSheet::open(this, tmpl, {}, [self] {
    if (self && !self->closed_) self->loadCustomTemplates();
  });
}

QCoro::Task<> TemplateSelectionSheet::showDeleteTemplateDialog(Template tmpl) {
  QPointer<TemplateSelectionSheet> self(this);
  auto* text = new QLabel(QStringLiteral("Are you sure you want to delete \"%1\"? This action cannot be undone.").arg(tmpl.title));
  text->setObjectName(QStringLiteral("deleteTemplateText"));
  text->setWordWrap(true);
  text->setMaximumWidth(360);
  auto* cancel = new DesktopModalCancelButton;
  cancel->setObjectName(QStringLiteral("deleteTemplateCancelButton"));
  auto* confirm = new DesktopModalActionButton(QStringLiteral("Delete"));
  confirm->setObjectName(QStringLiteral("deleteTemplateConfirmButton"));
  confirm->setDestructive(true);
  // Weak, because the dialog can be dismissed by a click beside it while the deletion is still
  // running, which may take the button with it.
  QPointer<DesktopModalActionButton> button(confirm);
  confirm->setOnPressed([self, button, tmpl] {
    // A second press during a running deletion is ignored, so one template is not deleted twice.
    if (!self || self->deleting_) return;
    runDeletion(self, button, tmpl);
  });
  DesktopModal::ShowOptions options;
  options.barrierDismissible = true;
  const QList<QWidget*> actions{cancel, confirm};
  auto asking = DesktopModal::show(this, QStringLiteral("Delete Template"), text, actions, options);
  // Waits for the dialog to close and ignores its result; the deletion itself is driven by the
  // button's handler above.
  co_await asking;
}

// Static and given weak pointers, so it can finish after the sheet or the dialog has gone. The
// caller has just checked self, and nothing suspends before the first use of it; after the await
// each pointer is tested again.
QCoro::Task<> TemplateSelectionSheet::runDeletion(QPointer<TemplateSelectionSheet> self,
                                                  QPointer<DesktopModalActionButton> button, Template tmpl) {
  self->deleting_ = true;
  if (button) button->setLoading(true);
  try {
    auto deleteTemplateCall = CustomTemplateService::deleteTemplate(tmpl.id);
    co_await deleteTemplateCall;
    // The dialog is found through its button and closed only after the service has confirmed the
    // deletion. On an error it stays open, and the button stops loading so that the user can try
    // again or cancel.
    if (button) DialogRoute::pop(button, true);
    if (self && !self->closed_) {
      self->deleting_ = false;
      self->loadCustomTemplates();
      showToast(self, QStringLiteral("Template deleted"), checkToast());
    }
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("❌ Error deleting template"), QString::fromUtf8(e.what()));
    if (self) showToast(self, QStringLiteral("Error deleting template"), errorToast());
  }
  if (self) self->deleting_ = false;
  if (button) button->setLoading(false);
}

// Queued rather than done at once, so focus that Qt hands out while a tab is being switched or the
// sheet is being built is cleared too. Only widgets inside the sheet lose focus.
void TemplateSelectionSheet::safelyUnfocus() {
  if (closed_) return;
  QPointer<TemplateSelectionSheet> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (!self || self->closed_) return;
        if (QWidget* focused = QApplication::focusWidget(); focused && self->isAncestorOf(focused)) focused->clearFocus();
      },
      Qt::QueuedConnection);
}

void TemplateSelectionSheet::applyTheme() {
  const Theme& theme = ThemeController::current();
  for (QLabel* label : {builtIn_.empty, custom_.empty}) {
    // Starts from the widget's present palette, so the roles not set here keep their colours.
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, Theme::faded(theme.colors.text, 0.6));
    label->setPalette(p);
  }
  for (QLineEdit* field : {builtIn_.search, custom_.search}) {
    QPalette p = field->palette();
    p.setColor(QPalette::Base, theme.colors.textFieldFill);
    p.setColor(QPalette::Text, theme.colors.textFieldText);
    p.setColor(QPalette::PlaceholderText, theme.colors.textFieldPlaceholder);
    field->setPalette(p);
    setSearchFieldGlyph(field, theme.colors.textFieldPlaceholder);
  }
  // The tab bar takes its colours from a style sheet. HexArgb keeps the alpha value, without which
  // the faded text colour would be drawn at full strength; %2 fills both the text and the
  // underline of the selected tab.
  tabs_->tabBar()->setStyleSheet(
      QStringLiteral("QTabBar::tab { background: transparent; color: %1; padding: 6px 14px; border: none; }"
                     "QTabBar::tab:selected { color: %2; border-bottom: 2px solid %2; }")
          .arg(Theme::faded(theme.colors.text, 0.6).name(QColor::HexArgb), theme.colors.primary.name(QColor::HexArgb)));
}

QSize TemplateSelectionSheet::sizeHint() const {
  const QWidget* top = window();
  // Without a parent the sheet is its own window, and its height cannot serve as the base for its
  // own hint, so 700 stands in.
  const int height = top != this ? top->height() : 700;
  return {kContentWidth, int(height * kContentHeightFraction)};
}

void TemplateSelectionSheet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The box is 65 % of the window's height, however the sheet around it is
  // sized; its width is the card's, which is narrower on a narrow window.
  const QWidget* top = window();
  setMinimumHeight(int(top->height() * kContentHeightFraction));
}

}  // namespace app
