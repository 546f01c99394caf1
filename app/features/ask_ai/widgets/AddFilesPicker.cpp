/*
 * Lets the user search, page through and choose recordings. User actions change the selection, the
 * query or the list, and redraw() then derives the buttons, title, rows and visible page from that
 * state. Rows come from the library's list until the first load made here, which copies that list
 * and works on the copy from then on. Loads are coroutines that run on their own, so each checks
 * after waiting that the picker still exists, and list loads also check that no newer one has
 * begun. Selection changes are passed to the caller's callback after the redraw.
 */
#include "features/ask_ai/widgets/AddFilesPicker.h"

#include "features/ask_ai/widgets/AddFilesListModel.h"
#include "features/ask_ai/widgets/FileListItemDelegate.h"
#include "services/models/FolderIds.h"
#include "features/library/LibraryProvider.h"
#include "features/library/desktop/SidebarSearchField.h"
#include "utils/Clock.h"
#include "widgets/Glyph.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <vector>

namespace app {
namespace {

constexpr int kPad = 16;
constexpr int kHeaderGap = 12;
constexpr int kTitlePixels = 17;
constexpr int kTitlePixelsCompact = 16;
constexpr int kActionPixels = 15;
constexpr int kEmptyGlyph = 40;
constexpr int kEmptyPixels = 14;
constexpr int kSpinnerDiameter = 24;
constexpr qreal kSpinnerStroke = 2.5;
constexpr qreal kFadedAction = 0.4;
constexpr int kSpinnerStepMs = 16;
constexpr int kSpinnerStepDegrees = 8;

// The sheet's body; the dialog sets its own size.
constexpr int kSheetWidth = 420;
constexpr int kSheetHeight = 480;

// Indexes into the stack, so build() must add its pages in this same order.
enum Page { listPage, loadingPage, emptyPage };

void tintButton(QPushButton* button, const QColor& color) {
  QPalette palette = button->palette();
  palette.setColor(QPalette::ButtonText, color);
  button->setPalette(palette);
}

}  // namespace

// The file service reads its api from the member, since the parameter has already been moved from.
// That needs sources_ to be declared before fileSystem_.
AddFilesPicker::AddFilesPicker(Args args, Sources sources, bool compact, QWidget* parent)
    : QWidget(parent), args_(std::move(args)), sources_(std::move(sources)), compact_(compact),
      fileSystem_(sources_.api) {
  setObjectName(QStringLiteral("addFilesPicker"));
  // Duplicates are dropped and the first place kept, as the title shows the list's size: a, b, a
  // becomes a, b and counts as 2.
  for (const QString& id : std::as_const(args_.selectedIds)) {
    if (!selected_.contains(id)) selected_.append(id);
  }
  locked_ = QSet<QString>(args_.lockedFileIds.begin(), args_.lockedFileIds.end());
  // Comes before the connections and the first redraw, which use the widgets made here.
  build();
  if (sources_.library) {
    connect(sources_.library, &LibraryProvider::changed, this, [this] {
      // Once the picker has its own copy, changes in the library no longer affect what it shows.
      if (!ownList_) redraw();
    });
  }
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this] { redraw(); });
  redraw();
  // After the first frame, as the rows it completes are drawn in it.
  QMetaObject::invokeMethod(this, [this] { auto fetching = fetchMissingSelectedFiles(); }, Qt::QueuedConnection);
}

AddFilesPicker::~AddFilesPicker() {
  // A search still waiting is never made.
  debounce_.cancel();
  // The repeating callback holds a bare this, so it has to stop before the picker goes.
  spinnerFrame_.cancel();
}

void AddFilesPicker::build() {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, kPad, 0, 0);
  column->setSpacing(kHeaderGap);

  auto* header = new QHBoxLayout;
  header->setContentsMargins(kPad, 0, kPad, 0);
  toggleButton_ = new QPushButton(this);
  toggleButton_->setObjectName(QStringLiteral("addFilesShowSelected"));
  toggleButton_->setFlat(true);
  toggleButton_->setCursor(Qt::PointingHandCursor);
  connect(toggleButton_, &QPushButton::clicked, this, [this] { toggleShowSelectedOnly(); });
  title_ = new QLabel(this);
  title_->setObjectName(QStringLiteral("addFilesTitle"));
  title_->setAlignment(Qt::AlignCenter);
  clearButton_ = new QPushButton(QStringLiteral("Clear"), this);
  clearButton_->setObjectName(QStringLiteral("addFilesClear"));
  clearButton_->setFlat(true);
  clearButton_->setCursor(Qt::PointingHandCursor);
  connect(clearButton_, &QPushButton::clicked, this, [this] { clear(); });
  header->addWidget(toggleButton_);
  header->addWidget(title_, 1);
  header->addWidget(clearButton_);
  column->addLayout(header);

  // The library's own search box: icon, "Search", and the clear dot while it holds text.
  auto* box = new SidebarSearchField(this);
  box->setObjectName(QStringLiteral("addFilesSearchBox"));
  search_ = box->lineEdit();
  search_->setObjectName(QStringLiteral("addFilesSearch"));
  // Typing and setSearchText() both end up here, so the box and the query can't drift apart.
  connect(search_, &QLineEdit::textChanged, this, [this](const QString& text) { setSearchText(text); });
  auto* searchRow = new QHBoxLayout;
  searchRow->setContentsMargins(kPad, 0, kPad, 0);
  searchRow->addWidget(box);
  column->addLayout(searchRow);

  stack_ = new QStackedWidget(this);
  view_ = new QListView(stack_);
  view_->setObjectName(QStringLiteral("addFilesList"));
  view_->setFrameShape(QFrame::NoFrame);
  view_->setMouseTracking(true);
  // The view takes one row's size for all of them, so the spinner row must be as tall as a file
  // row.
  view_->setUniformItemSizes(true);
  // Chosen marks come from the model's roles; the view's own selection would be a second,
  // conflicting record.
  view_->setSelectionMode(QAbstractItemView::NoSelection);
  view_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  view_->viewport()->setAutoFillBackground(false);
  view_->setAutoFillBackground(false);
  model_ = new AddFilesListModel(view_);
  delegate_ = new FileListItemDelegate(compact_, view_);
  view_->setModel(model_);
  view_->setItemDelegate(delegate_);
  connect(view_, &QListView::clicked, this, [this](const QModelIndex& index) {
    const QString id = index.data(AddFilesListModel::FileIdRole).toString();
    if (!id.isEmpty()) toggleSelection(id);
  });
  connect(view_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { onScroll(); });
  // A list too short to scroll never changes its value, so a change of range also has to check
  // whether the next page is due.
  connect(view_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { onScroll(); });
  stack_->addWidget(view_);

  auto* loading = new QWidget(stack_);
  auto* loadingColumn = new QVBoxLayout(loading);
  spinner_ = new ProgressRing(kSpinnerDiameter, kSpinnerStroke, loading);
  spinner_->setObjectName(QStringLiteral("addFilesLoading"));
  loadingColumn->addStretch(1);
  loadingColumn->addWidget(spinner_, 0, Qt::AlignCenter);
  loadingColumn->addStretch(1);
  stack_->addWidget(loading);

  auto* empty = new QWidget(stack_);
  auto* emptyColumn = new QVBoxLayout(empty);
  emptyIcon_ = new QLabel(empty);
  emptyIcon_->setAlignment(Qt::AlignCenter);
  emptyLabel_ = new QLabel(empty);
  emptyLabel_->setObjectName(QStringLiteral("addFilesEmpty"));
  emptyLabel_->setAlignment(Qt::AlignCenter);
  emptyColumn->addStretch(1);
  emptyColumn->addWidget(emptyIcon_);
  emptyColumn->addWidget(emptyLabel_);
  emptyColumn->addStretch(1);
  stack_->addWidget(empty);
  column->addWidget(stack_, 1);
}

QSize AddFilesPicker::sizeHint() const { return QSize(kSheetWidth, kSheetHeight); }

QString AddFilesPicker::title() const {
  if (selected_.isEmpty()) return QStringLiteral("Add Files");
  return QStringLiteral("Add Files (%1)").arg(selected_.size());
}

const FileState& AddFilesPicker::list() const {
  if (ownList_ || !sources_.library) return list_;
  return sources_.library->files();
}

// In the selected-only view, loaded files come first in list order, then separately fetched ones
// in selection order. With a, b, c loaded, c, x, a selected and x fetched, the result is a, c, x.
// A selected id with no record yet gets no row, though the title counts it.
QList<File> AddFilesPicker::rows() const {
  const QList<File>& loaded = list().data;
  if (!showSelectedOnly_) return loaded;
  const QSet<QString> chosen(selected_.begin(), selected_.end());
  QList<File> out;
  QSet<QString> listed;
  for (const File& file : loaded) {
    listed.insert(file.id);
    if (chosen.contains(file.id)) out.append(file);
  }
  for (const QString& id : selected_) {
    if (!listed.contains(id) && fetched_.contains(id)) out.append(fetched_.value(id));
  }
  return out;
}

bool AddFilesPicker::isLoading() const { return list().status == RequestStatus::pending || loadingSelected_; }

QString AddFilesPicker::emptyText() const {
  // Text is given only when the empty page would show; the selected-only view takes precedence
  // over a search that found nothing.
  if (!rows().isEmpty() || isLoading()) return {};
  if (showSelectedOnly_) return QStringLiteral("No selected files");
  if (!query_.isEmpty()) return QStringLiteral("No files found");
  return QStringLiteral("No files available");
}

// Safe to repeat at any moment after build(), as it reads state and keeps none of its own apart
// from the spinner's timer.
void AddFilesPicker::redraw() {
  const Theme& theme = ThemeController::current();
  QFont action = theme.text.bodyMedium.font();
  action.setPixelSize(kActionPixels);
  toggleButton_->setText(showSelectedOnly_ ? QStringLiteral("All") : QStringLiteral("Selected"));
  toggleButton_->setFont(action);
  tintButton(toggleButton_, theme.colors.primary);
  clearButton_->setFont(action);
  clearButton_->setEnabled(canClear());
  tintButton(clearButton_, canClear() ? theme.colors.primary : Theme::faded(theme.colors.primary, kFadedAction));
  QFont titleFont = theme.text.titleMedium.font();
  titleFont.setPixelSize(compact_ ? kTitlePixelsCompact : kTitlePixels);
  titleFont.setWeight(QFont::DemiBold);
  title_->setFont(titleFont);
  title_->setText(title());
  QPalette text = title_->palette();
  text.setColor(QPalette::WindowText, theme.colors.text);
  title_->setPalette(text);
  emptyLabel_->setPalette(text);
  QFont emptyFont = theme.text.bodyMedium.font();
  emptyFont.setPixelSize(kEmptyPixels);
  emptyLabel_->setFont(emptyFont);
  spinner_->setColor(theme.colors.icon);

  const QList<File> shown = rows();
  const QSet<QString> chosen(selected_.begin(), selected_.end());
  const bool more = ownList_ ? loadingMore_ : (sources_.library && sources_.library->isLoadingMore());
  // Replacing the rows resets the model, which can send the view back to the top, so the position
  // is read first and put back after.
  const int scroll = view_->verticalScrollBar()->value();
  model_->setRows(shown, chosen, locked_, more);
  view_->verticalScrollBar()->setValue(scroll);
  // One timer serves the whole wait; without the active check, each redraw would restart it. At 8
  // degrees every 16 ms, a full turn takes 45 steps, or 720 ms.
  if (more && !spinnerFrame_.isActive()) {
    spinnerFrame_ = Clock::current().repeating(std::chrono::milliseconds(kSpinnerStepMs), [this] {
      delegate_->setSpinnerAngle((delegate_->spinnerAngle() + kSpinnerStepDegrees) % 360);
      view_->viewport()->update();
    });
  } else if (!more) {
    spinnerFrame_.cancel();
  }

  // Rows win over loading: during a new search the old rows stay visible, and the full-page
  // spinner appears only when there is nothing to list.
  if (!shown.isEmpty()) {
    stack_->setCurrentIndex(listPage);
  } else if (isLoading()) {
    stack_->setCurrentIndex(loadingPage);
  } else {
    emptyIcon_->setPixmap(glyphPixmap(showSelectedOnly_ ? Glyph::checkCircle : Glyph::folder, kEmptyGlyph,
                                      Theme::faded(theme.colors.icon, kFadedAction), devicePixelRatioF()));
    emptyLabel_->setText(emptyText());
    stack_->setCurrentIndex(emptyPage);
  }
}

void AddFilesPicker::report() {
  if (args_.onSelectionChanged) args_.onSelectionChanged(selected_);
}

void AddFilesPicker::toggleSelection(const QString& id) {
  // A locked id can be neither added nor removed by a tap.
  if (locked_.contains(id)) return;
  if (selected_.contains(id)) {
    selected_.removeAll(id);
    // With nothing left to show, the view returns to the full list instead of an empty page.
    if (selected_.isEmpty()) showSelectedOnly_ = false;
  } else {
    selected_.append(id);
  }
  redraw();
  report();
}

// Locked ids survive: a, b, c with b locked leaves just b. The caller is notified even if nothing
// was removed.
void AddFilesPicker::clear() {
  QStringList kept;
  for (const QString& id : std::as_const(selected_)) {
    if (locked_.contains(id)) kept.append(id);
  }
  selected_ = kept;
  showSelectedOnly_ = false;
  redraw();
  report();
}

void AddFilesPicker::toggleShowSelectedOnly() {
  showSelectedOnly_ = !showSelectedOnly_;
  redraw();
  // A recording chosen from search results may be absent from the list now loaded, so its record
  // has to be fetched to give it a row.
  if (showSelectedOnly_) auto fetching = fetchMissingSelectedFiles();
}

void AddFilesPicker::setSearchText(const QString& text) {
  if (search_->text() != text) {
    search_->setText(text);  // comes back here through textChanged
    return;
  }
  // Set ahead of the delayed request, so paging stops and the empty text adapts at once. The
  // request itself carries the text as typed.
  query_ = text.toLower();
  redraw();
  // Each keystroke replaces the waiting search, so a quick burst sends only its last text.
  // Cancelling before the empty case also keeps an old search from starting after the box is
  // cleared.
  debounce_.cancel();
  if (text.isEmpty()) {
    runSearch(text);
    return;
  }
  QPointer<AddFilesPicker> self(this);
  debounce_ = Clock::current().singleShot(kSearchDebounce, [self, text] {
    if (self) self->runSearch(text);
  });
}

// The task handle is dropped, but the coroutine runs on. Its text is passed by value so that it
// lives as long as the coroutine does.
void AddFilesPicker::runSearch(QString text) { auto loading = load(std::move(text), 1); }

QString AddFilesPicker::folderId() const {
  return sources_.library ? sources_.library->currentFolderId() : FolderIds::recents;
}

// Copying the library's list keeps its rows and page number, so a next page continues from what is
// already shown. The switch is one-way.
void AddFilesPicker::ownTheList() {
  if (ownList_) return;
  if (sources_.library) list_ = sources_.library->files();
  ownList_ = true;
}

void AddFilesPicker::onScroll() {
  // A hidden view may have a range of 0, which would look like the end of the list and request a
  // page nobody scrolled to.
  if (!isVisible()) return;
  const QScrollBar* bar = view_->verticalScrollBar();
  if (bar->maximum() - bar->value() > kLoadMoreDistance) return;
  // A search answers in one page; only the plain listing has more.
  if (!query_.isEmpty() || showSelectedOnly_) return;
  const FileState& state = list();
  // Until the picker owns the list, the library may be fetching that next page itself.
  const bool busy = ownList_ ? loadingMore_ : (sources_.library && sources_.library->isLoadingMore());
  if (!state.hasMore || busy || state.status == RequestStatus::pending || sources_.teamId.isEmpty()) return;
  auto loading = load(QString(), int(state.currentPage) + 1);
}

// Page 1 starts a new list, by listing or by search; a later page is appended to the current one.
// Without a team it returns before changing anything.
QCoro::Task<> AddFilesPicker::load(QString query, int page) {
  if (sources_.teamId.isEmpty()) co_return;
  ownTheList();
  const bool more = page > 1;
  if (more) {
    if (loadingMore_ || !list_.hasMore) co_return;
    loadingMore_ = true;
  } else {
    list_.status = RequestStatus::pending;
    list_.error.clear();
    // A page still under way is about to become outdated and will return without clearing this
    // flag, so it is cleared here; otherwise paging would stay blocked.
    loadingMore_ = false;
    // Only a first page raises the number. If page 2 waits under 3 and a search raises it to 4,
    // the late page finds 3 against 4 and is dropped.
    ++generation_;
  }
  const int generation = generation_;
  redraw();
  QPointer<AddFilesPicker> self(this);
  const QString team = sources_.teamId;
  const QString folder = folderId();
  std::optional<FileListResult> answer;
  if (query.isEmpty() || more) {
    auto request = fileSystem_.fetchFiles(team, folder, page);
    answer = co_await request;
  } else {
    auto request = fileSystem_.assistantSearch(team, folder, query);
    answer = co_await request;
  }
  // The guard is tested first, because generation_ belongs to the picker and can't be read once
  // that is gone.
  if (!self || generation != generation_) co_return;
  if (more) loadingMore_ = false;
  if (!answer) {
    // The rows held so far stay.
    list_.status = RequestStatus::failed;
    list_.error = QStringLiteral("Failed to fetch files");
  } else {
    QList<File> files = more ? list_.data : QList<File>();
    // Pages can overlap when recordings are added between requests: a, b held and b, c received
    // give a, b, c. For a first page the held list is empty, so this only removes repeats within
    // the answer.
    QSet<QString> seen;
    for (const File& f : std::as_const(files)) seen.insert(f.id);
    for (const File& f : std::as_const(answer->files)) {
      if (!seen.contains(f.id)) {
        seen.insert(f.id);
        files.append(f);
      }
    }
    list_ = FileState{std::move(files), RequestStatus::succeeded, QString(), answer->currentPage, answer->hasNextPage,
                      answer->totalCount};
  }
  redraw();
}

QCoro::Task<> AddFilesPicker::fetchMissingSelectedFiles() {
  if (selected_.isEmpty()) co_return;
  QSet<QString> known;
  for (const File& f : list().data) known.insert(f.id);
  QStringList missing;
  for (const QString& id : std::as_const(selected_)) {
    // Records fetched earlier are not requested again; ids whose request failed are still missing
    // and get another try on the next call.
    if (!known.contains(id) && !fetched_.contains(id)) missing.append(id);
  }
  if (missing.isEmpty()) co_return;
  // Makes isLoading() true, so the selected-only view shows the spinner instead of "No selected
  // files" while it has no rows.
  loadingSelected_ = true;
  redraw();
  QPointer<AddFilesPicker> self(this);
  // Held by the coroutine rather than the picker, so the service outlives the requests even if the
  // picker is closed meanwhile.
  FileSystemService service(sources_.api);
  // All requests are under way before the first answer is awaited.
  std::vector<QCoro::Task<std::optional<GetFileResponse>>> requests;
  requests.reserve(missing.size());
  for (const QString& id : std::as_const(missing)) requests.push_back(service.getFile(id));
  // Answers are gathered locally, as the picker may disappear between two awaits; members are
  // written only after the check below.
  QList<File> received;
  for (auto& request : requests) {
    const std::optional<GetFileResponse> answer = co_await request;
    // A failed request or a record without an id is skipped, and the others still count.
    if (answer && !answer->file.id.isEmpty()) received.append(answer->file);
  }
  if (!self) co_return;
  for (const File& file : std::as_const(received)) fetched_.insert(file.id, file);
  loadingSelected_ = false;
  redraw();
}

}  // namespace app
