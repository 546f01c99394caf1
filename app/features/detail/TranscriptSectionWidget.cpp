/*
 * Lays out a recording's content: the optional header and a chip bar stay on top, and below them a
 * stack switches between transcript, summary, chat and template result. An outer stack replaces
 * those pages with a notice when loading has failed. A provider change and new props both lead to
 * setProps, which uses the page plan to decide the chip actions and then passes inputs on to the
 * sections. The transcript and the chapters share one search controller, so a search typed in
 * either reaches both. The scroll bars of the three scrolling pages report to the ScrollManager.
 */
#include "features/detail/TranscriptSectionWidget.h"

#include "features/detail/ChipBar.h"
#include "features/detail/ContentSkeleton.h"
#include "features/detail/MediaMeta.h"
#include "widgets/detail_kit/ProcessingStatus.h"
#include "features/detail/ScrollManager.h"
#include "widgets/detail_kit/TextController.h"
#include "features/library/desktop/SidebarFileList.h"
#include "features/player/PositionNotifier.h"
#include "features/player/VideoController.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/templates/TemplateResponseSection.h"
#include "features/transcript/ChaptersSection.h"
#include "features/transcript/ContentFormatter.h"
#include "features/transcript/TranscriptSection.h"
#include "features/translation/LanguagePickerBottomSheet.h"
#include "features/translation/TranscriptTranslation.h"
#include "widgets/AnimationController.h"
#include "widgets/ThemeController.h"

#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace app {
namespace {

// Place of the chat page in pages_: transcript 0, summary 1, chat 2, template result 3. It must
// match the order in which the constructor adds the pages.
constexpr int kAskAiPage = 2;
constexpr int kStickyPadding = 8;

QWidget* unavailablePage(QWidget* parent) {
  auto* page = new QWidget(parent);
  page->setObjectName(QStringLiteral("contentUnavailablePage"));
  auto* column = new QVBoxLayout(page);
  // Equal stretches above and below keep the block in the middle of the page.
  column->addStretch(1);
  auto* icon = new QLabel(QStringLiteral("⚠"), page);
  icon->setAlignment(Qt::AlignCenter);
  icon->setFont(Theme::font(32));
  column->addWidget(icon);
  auto* title = new QLabel(QStringLiteral("Content unavailable"), page);
  title->setObjectName(QStringLiteral("contentUnavailableTitle"));
  title->setAlignment(Qt::AlignCenter);
  title->setFont(Theme::font(16, QFont::DemiBold));
  column->addWidget(title);
  auto* hint = new QLabel(QStringLiteral("Fix connection and try again"), page);
  hint->setObjectName(QStringLiteral("contentUnavailableHint"));
  hint->setAlignment(Qt::AlignCenter);
  hint->setForegroundRole(QPalette::PlaceholderText);
  column->addWidget(hint);
  column->addStretch(1);
  return page;
}

// A page that shows a skeleton, a processing panel or the content.
QStackedWidget* statePage(SelectedVideoProvider& provider, QWidget* content, const QString& name) {
  auto* page = new QStackedWidget;
  page->setObjectName(name);
  auto* skeleton = new ContentSkeleton;
  skeleton->setObjectName(name + QStringLiteral("Skeleton"));
  // The order of the three addWidget calls is a contract: skeleton 0, processing 1, content 2.
  // indexOf and kindAt translate by these numbers.
  page->addWidget(skeleton);
  auto* processing = new QWidget;
  processing->setObjectName(name + QStringLiteral("Processing"));
  auto* column = new QVBoxLayout(processing);
  column->setContentsMargins(0, 8, 0, 0);
  // The lambda holds the provider by reference, so the provider must outlive the page.
  auto* status = new ProcessingStatus([&provider] { return provider.processingStatus(); }, processing);
  QObject::connect(&provider, &SelectedVideoProvider::changed, status, &ProcessingStatus::refresh);
  column->addWidget(status);
  column->addStretch(1);
  page->addWidget(processing);
  page->addWidget(content);
  return page;
}

// Maps a page state to its place in a stack made by statePage. A value outside the enum falls back
// to the skeleton.
int indexOf(TranscriptSectionWidget::PageKind kind) {
  switch (kind) {
    case TranscriptSectionWidget::PageKind::skeleton: return 0;
    case TranscriptSectionWidget::PageKind::processing: return 1;
    case TranscriptSectionWidget::PageKind::content: return 2;
  }
  return 0;
}

// The reverse of indexOf. Any index other than 1 or 2 reads as the skeleton, including the -1 that
// an empty stack reports.
TranscriptSectionWidget::PageKind kindAt(int index) {
  return index == 2 ? TranscriptSectionWidget::PageKind::content
         : index == 1 ? TranscriptSectionWidget::PageKind::processing
                      : TranscriptSectionWidget::PageKind::skeleton;
}

}  // namespace

// Derives what to show from the provider alone and changes nothing, so refreshPages and setProps
// can each call it and reach the same answer.
TranscriptSectionWidget::PagePlan TranscriptSectionWidget::plan(const SelectedVideoProvider& provider) {
  PagePlan out;
  // A retry after a failure counts as loading again, so the notice gives way to skeletons at once.
  out.unavailable = provider.status() == RequestStatus::failed && !provider.isLoading();
  if (provider.isLoading()) return out;  // skeletons, also on a reload
  out.transcript = provider.transcript().compactSegments.isEmpty() ? PageKind::processing : PageKind::content;
  // Missing steps need no checks: a value that is not an object turns into an empty one, and a
  // missing key yields an undefined value, which the next line treats as still processing.
  const QJsonValue chapters =
      provider.postProcess().systemPromptResponses.value(QStringLiteral("CHAPTERS")).toObject().value(QStringLiteral("responseText"));
  // Only a null or absent response means processing. An empty string already counts as content.
  out.summary = chapters.isNull() || chapters.isUndefined() ? PageKind::processing : PageKind::content;
  return out;
}

TranscriptSectionWidget::TranscriptSectionWidget(SelectedVideoProvider& provider, ScrollManager& scroll,
                                                 MediaMeta* header, Services services, QWidget* parent)
    : DetailSection(parent), provider_(provider), services_(services), scroll_(&scroll) {
  setObjectName(QStringLiteral("detailSection"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (header) {
    // The section takes over the header as its child, so the header is destroyed with it.
    header->setParent(this);
    scroll_->setMetaHeader(header);
    column->addWidget(header);
  }
  chipBar_ = new ChipBar(provider, scroll.chipBarScrollController, this);
  column->addWidget(chipBar_);
  search_ = new TextController(this);

  outer_ = new QStackedWidget(this);
  pages_ = new QStackedWidget(outer_);
  pages_->setObjectName(QStringLiteral("detailPages"));
  transcript_ = new TranscriptSection(provider, FileSystemService(&services_.api));
  transcriptPage_ = statePage(provider, transcript_, QStringLiteral("transcriptPage"));
  pages_->addWidget(transcriptPage_);
  // Needs the section's list to exist, so it comes after the section is built. The chapters and
  // the result page follow the same order.
  follow(scroll.transcriptScrollController, transcript_->list());
  chapters_ = new ChaptersSection(provider);
  summaryPage_ = statePage(provider, chapters_, QStringLiteral("summaryPage"));
  pages_->addWidget(summaryPage_);
  follow(scroll.chaptersScrollController, chapters_->list());
  // The chat page is a hook until the recording chat lands; the screen's chat column holds it meanwhile.
  askAiPage_ = new QWidget;
  askAiPage_->setObjectName(QStringLiteral("askAiPage"));
  pages_->addWidget(askAiPage_);
  result_ = new TemplateResponseSection(
      provider, {.api = services_.api, .files = FileSystemService(&services_.api), .launcher = services_.launcher,
                 .sharer = services_.sharer});
  result_->setObjectName(QStringLiteral("resultPage"));
  pages_->addWidget(result_);
  follow(scroll.templateScrollController, result_->scrollArea());
  SidebarFileList::makeTransparent(result_->scrollArea());
  outer_->addWidget(pages_);
  outer_->addWidget(unavailablePage(outer_));
  column->addWidget(outer_, 1);

  // The sticky bar floats over everything, above the top edge while hidden.
  sticky_ = new ChipBar(provider, scroll.stickyChipBarScrollController, this);
  sticky_->setObjectName(QStringLiteral("stickyChipBar"));
  sticky_->setContentsMargins(0, kStickyPadding, 0, kStickyPadding);
  // Room for the chips plus the padding above and below: a bar with a maximum height of 40 becomes
  // 40 + 2 * 8 = 56.
  sticky_->setFixedHeight(sticky_->maximumHeight() + 2 * kStickyPadding);
  sticky_->setAutoFillBackground(true);
  auto* shadow = new QGraphicsDropShadowEffect(sticky_);
  shadow->setColor(QColor(0, 0, 0, 10));
  shadow->setOffset(0, 1);
  shadow->setBlurRadius(12);
  sticky_->setGraphicsEffect(shadow);
  stickyMove_ = std::make_unique<AnimationController>(kStickyMs);
  // The bar is outside the layout, so each animation step has to place it again.
  stickyMove_->setOnTick([this] { placeSticky(); });
  connect(&scroll.sticky, &BoolNotifier::changed, this, [this] { updateSticky(); });
  // Pages switch first, then the stored props are applied again, because the chip actions and
  // translation flags depend on the provider as well as on the props.
  connect(&provider, &SelectedVideoProvider::changed, this, [this] {
    refreshPages();
    setProps(props_);
  });
  // No provider signal may come for a while, so the first state is set here: the right pages, and
  // the sticky bar hidden above the edge.
  refreshPages();
  placeSticky();
}

TranscriptSectionWidget::~TranscriptSectionWidget() = default;

// Ties one page's vertical scroll bar to its controller and passes each new value to the
// ScrollManager as a vertical update.
void TranscriptSectionWidget::follow(ScrollController& controller, QScrollArea* area) {
  controller.attach(area->verticalScrollBar());
  connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    // The bar may still move when the manager pointer is null, so it is checked at each
    // notification.
    if (scroll_) {
      scroll_->handleScrollNotification({ScrollManager::ScrollNotification::Kind::update, Qt::Vertical, qreal(value)});
    }
  });
}

// Switches the three stacks to the current plan. The inner pages are set even while the notice
// covers them, so they are right when it goes.
void TranscriptSectionWidget::refreshPages() {
  const PagePlan p = plan(provider_);
  outer_->setCurrentIndex(p.unavailable ? 1 : 0);
  transcriptPage_->setCurrentIndex(indexOf(p.transcript));
  summaryPage_->setCurrentIndex(indexOf(p.summary));
}

void TranscriptSectionWidget::setProps(const DetailSectionProps& props) {
  // Stored before anything else, because the handlers and pushSectionInputs read props_. The
  // provider's signal passes props_ itself, which makes this a harmless self-assignment.
  props_ = props;
  const PagePlan p = plan(provider_);
  ChipBar::Props bar;
  bar.selectedIndex = props.currentPage;
  bar.selectedResultKey = props.selectedResultKey;
  bar.onTabSelected = props.onTabSelected;
  bar.onResultChipTap = props.onResultChipTap;
  bar.onProcessingChipTap = props.onProcessingChipTap;
  bar.onAddTemplate = props.onAddTemplate;
  bar.growth = props.growth;
  bar.inputFocused = props.promptFocused;
  bar.onDeleteResult = props.onDeleteResult;
  bar.hideAskAi = props.hideAskAi;
  // Without a handler the add button would do nothing, so it is hidden.
  bar.hideAddButton = !props.onAddTemplate;
  bar.showingTranslation = provider_.hasTranslation();
  bar.translating = provider_.isTranslating();
  // One action works both ways: it clears an existing translation or opens the language picker.
  // The choice is made at the tap, not when the props are built.
  const auto translate = [this] {
    if (provider_.hasTranslation()) {
      TranscriptTranslation::clearTranslation(this, provider_, props_.fileId, services_.api);
    } else {
      showTranslateDialog();
    }
  };
  // A local copy, despite the trailing underscore; "inline" itself is a keyword. It starts from
  // the shared props and gains the actions that depend on the page plan.
  ChipBar::Props inline_ = bar;
  // A page without content offers none of its content actions.
  if (p.transcript == PageKind::content) {
    inline_.onCopyTranscript = [this] { ContentFormatter::copyTranscript(this, provider_); };
    inline_.onTranslate = translate;
  } else {
    // With no transcript on show the bar must not claim a translation is displayed or running.
    inline_.showingTranslation = inline_.translating = false;
  }
  if (p.summary == PageKind::content) {
    inline_.onCopySummary = [this] { ContentFormatter::copyChapters(this, provider_); };
    inline_.onToggleExpandAll = [this] { chapters_->toggleExpandAll(); };
  }
  // The result actions do not depend on the plan. Each passes the chip's key to the result
  // section.
  inline_.onCopyResult = [this](const QString& key) { result_->copyResponse(key); };
  inline_.onEditResult = [this](const QString& key) { result_->editResponse(key); };
  inline_.onToggleLinks = [this](const QString& key) { result_->toggleLinks(key); };
  inline_.onToggleScreenshots = [this](const QString& key) { result_->toggleScreenshots(key); };
  inline_.onDownloadResult = [this](const QString& key) { result_->downloadResponse(key); };
  chipBar_->setProps(inline_);
  // Copied after the page actions were added, so the bars differ only in the translation fields
  // set below.
  ChipBar::Props stickyBar = inline_;
  stickyBar.onTranslate = translate;  // the sticky bar offers it on every page
  stickyBar.showingTranslation = provider_.hasTranslation();
  stickyBar.translating = provider_.isTranslating();
  sticky_->setProps(stickyBar);
  pushSectionInputs();
  // An unchanged page is left alone. An index out of range is clamped to the four pages: 7 shows
  // page 3 and -1 shows page 0.
  if (pages_->currentIndex() != props.currentPage) pages_->setCurrentIndex(qBound(0, props.currentPage, 3));
  updateSticky();
}

void TranscriptSectionWidget::showTranslateDialog() {
  TranscriptTranslation::translate(
      QPointer<QWidget>(this), provider_, props_.fileId,
      [this](std::optional<QString> current) { return LanguagePickerBottomSheet::show(this, current); },
      services_.api);
}

void TranscriptSectionWidget::updateSticky() {
  // The header and the inline chip bar stay fixed above the pages, so a
  // second bar sliding in over them would only hide the prompt box and show
  // the tabs twice: the sticky copy stays out of sight.
  const bool wanted = false;
  if (wanted == stickyWanted_) return;
  stickyWanted_ = wanted;
  if (wanted) {
    stickyMove_->forward();
  } else {
    stickyMove_->reverse();
  }
}

int TranscriptSectionWidget::stickyOffset() const {
  // The animation value is eased before it becomes a distance: 0 gives -kStickyHiddenOffset, fully
  // above the edge, and 1 gives 0, flush with the top.
  const qreal t = AnimationController::transform(AnimationController::Curve::easeInOut, stickyMove_->value());
  return int(std::lround(-kStickyHiddenOffset * (1 - t)));
}

void TranscriptSectionWidget::placeSticky() {
  const int height = sticky_->sizeHint().height() + 2 * kStickyPadding;
  sticky_->setGeometry(0, stickyOffset(), width(), qMax(height, kStickyHiddenOffset - 2 * kStickyPadding));
  // At rest in the hidden position the bar is not shown at all, so it takes no clicks and is not
  // painted.
  sticky_->setVisible(stickyMove_->value() > 0);
  // Puts the bar above its siblings, since it overlaps the header and the inline chips.
  sticky_->raise();
}

void TranscriptSectionWidget::resizeEvent(QResizeEvent* event) {
  DetailSection::resizeEvent(event);
  // No layout manages the sticky bar, so its width has to follow the section here.
  placeSticky();
}

// Both sections call this when their search text changes. The controller is updated first because
// pushSectionInputs reads the query back from it, and the outside handler hears of the text in
// between.
void TranscriptSectionWidget::searchChanged(const QString& text) {
  search_->setText(text);
  if (props_.onSearchChanged) props_.onSearchChanged(text);
  pushSectionInputs();
}

void TranscriptSectionWidget::pushSectionInputs() {
  const auto onSearch = [this](const QString& text) { searchChanged(text); };
  // Files are optional in the props; without them the transcript keeps the service it already has.
  if (props_.files) transcript_->setFiles(*props_.files);
  TranscriptSection::Inputs transcript;
  transcript.videoController = props_.videoController;
  transcript.positionNotifier = props_.positionNotifier;
  // Both sections get the same text and the same controller, so their search fields cannot drift
  // apart.
  transcript.searchQuery = search_->text();
  transcript.searchController = search_;
  transcript.onSearchChanged = onSearch;
  transcript.isDesktopLayout = props_.desktopLayout;
  transcript.onSeek = props_.onSeek;
  transcript_->setInputs(transcript);
  ChaptersSection::Inputs chapters;
  chapters.videoController = props_.videoController;
  chapters.searchQuery = search_->text();
  chapters.searchController = search_;
  chapters.onSearchChanged = onSearch;
  chapters.isDesktopLayout = props_.desktopLayout;
  chapters.onSeek = props_.onSeek;
  chapters_->setInputs(chapters);
  TemplateResponseSection::Inputs result;
  result.templateKey = props_.selectedResultKey;
  result.resultMap = props_.selectedResultData;
  // The result section must cope with a null controller, which it gets when the manager pointer is
  // null.
  result.scrollController = scroll_ ? &scroll_->templateScrollController : nullptr;
  result.playerManager = props_.playerManager;
  result.recordingId = props_.fileId;
  result.desktopLayout = props_.desktopLayout;
  result_->setInputs(result);
}

// Both bars show the same chips, so both have to recompute their growth.
void TranscriptSectionWidget::updateGrowth() {
  chipBar_->updateGrowth();
  sticky_->updateGrowth();
}

// Swaps the chat page while the others keep their numbers. With the result at 3, inserting the new
// page at 2 moves the old one to 3 and the result to 4; removing the old one brings the result
// back to 3. The stack owns the new page.
void TranscriptSectionWidget::setAskAiPage(QWidget* page) {
  const int shown = pages_->currentIndex();
  pages_->insertWidget(kAskAiPage, page);
  pages_->removeWidget(askAiPage_);
  // removeWidget only takes the page out of the stack, so it is deleted here.
  delete askAiPage_;
  askAiPage_ = page;
  // Inserting and removing can change which page is current, so the number that was shown is set
  // again.
  pages_->setCurrentIndex(shown);
}

// These getters read the stacks, not a fresh plan, so they tell what is on screen now.
int TranscriptSectionWidget::shownPage() const { return pages_->currentIndex(); }
bool TranscriptSectionWidget::showsUnavailable() const { return outer_->currentIndex() == 1; }
TranscriptSectionWidget::PageKind TranscriptSectionWidget::shownTranscriptPage() const {
  return kindAt(transcriptPage_->currentIndex());
}
TranscriptSectionWidget::PageKind TranscriptSectionWidget::shownSummaryPage() const {
  return kindAt(summaryPage_->currentIndex());
}

}  // namespace app
