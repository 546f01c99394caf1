#include "features/detail/StandInSection.h"

#include "features/detail/ChipBar.h"
#include "features/detail/MediaMeta.h"
#include "features/detail/ScrollManager.h"
#include "features/detail/TextController.h"
#include "features/library/desktop/SidebarFileList.h"
#include "features/player/PositionNotifier.h"
#include "features/player/VideoController.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/templates/TemplateResponseSection.h"
#include "features/transcript/ChaptersSection.h"
#include "features/transcript/ContentFormatter.h"
#include "features/transcript/TranscriptSection.h"
#include "widgets/ThemeController.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace app {
namespace {

QLabel* plainText(const QString& name, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setFont(Theme::font(14));
  return label;
}

void tint(QLabel* label, qreal opacity) {
  QPalette p = label->palette();
  p.setColor(QPalette::WindowText, Theme::faded(ThemeController::current().colors.text, opacity));
  label->setPalette(p);
}

}  // namespace

StandInSection::StandInSection(SelectedVideoProvider& provider, ScrollManager& scroll, MediaMeta* header,
                               QWidget* parent)
    : DetailSection(parent), provider_(provider), scroll_(&scroll) {
  setObjectName(QStringLiteral("detailSection"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  if (header) {
    header->setParent(this);
    scroll_->setMetaHeader(header);
    column->addWidget(header);
  }
  chipBar_ = new ChipBar(provider, scroll.chipBarScrollController, this);
  column->addWidget(chipBar_);
  search_ = new TextController(this);
  pages_ = new QStackedWidget(this);
  transcript_ = new TranscriptSection(provider, FileSystemService());
  pages_->addWidget(transcript_);
  follow(scroll.transcriptScrollController, transcript_->list());
  chapters_ = new ChaptersSection(provider);
  pages_->addWidget(chapters_);
  follow(scroll.chaptersScrollController, chapters_->list());
  auto* askAi = new QWidget;
  askAi->setObjectName(QStringLiteral("askAiPage"));
  pages_->addWidget(askAi);
  TemplateResponseSection::Services services;  // the app-wide client, launcher and sharer
  result_ = new TemplateResponseSection(provider, std::move(services));
  result_->setObjectName(QStringLiteral("resultPage"));
  pages_->addWidget(result_);
  follow(scroll.templateScrollController, result_->scrollArea());
  SidebarFileList::makeTransparent(result_->scrollArea());
  column->addWidget(pages_, 1);
}

void StandInSection::follow(ScrollController& controller, QScrollArea* area) {
  controller.attach(area->verticalScrollBar());
  connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (scroll_) {
      scroll_->handleScrollNotification({ScrollManager::ScrollNotification::Kind::update, Qt::Vertical, qreal(value)});
    }
  });
}

void StandInSection::setProps(const DetailSectionProps& props) {
  props_ = props;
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
  bar.hideAddButton = !props.onAddTemplate;  // until the templates feature brings its picker
  bar.onCopyTranscript = [this] { ContentFormatter::copyTranscript(this, provider_); };
  bar.onCopySummary = [this] { ContentFormatter::copyChapters(this, provider_); };
  bar.onToggleExpandAll = [this] { chapters_->toggleExpandAll(); };
  bar.onCopyResult = [this](const QString& key) { result_->copyResponse(key); };
  bar.onEditResult = [this](const QString& key) { result_->editResponse(key); };
  bar.onToggleLinks = [this](const QString& key) { result_->toggleLinks(key); };
  bar.onToggleScreenshots = [this](const QString& key) { result_->toggleScreenshots(key); };
  bar.onDownloadResult = [this](const QString& key) { result_->downloadResponse(key); };
  chipBar_->setProps(bar);
  pushSectionInputs();
  if (pages_->currentIndex() != props.currentPage) pages_->setCurrentIndex(qBound(0, props.currentPage, 3));
}

void StandInSection::searchChanged(const QString& text) {
  search_->setText(text);
  if (props_.onSearchChanged) props_.onSearchChanged(text);
  pushSectionInputs();
}

void StandInSection::pushSectionInputs() {
  const auto onSearch = [this](const QString& text) { searchChanged(text); };
  if (props_.files) transcript_->setFiles(*props_.files);
  TranscriptSection::Inputs transcript;
  transcript.videoController = props_.videoController;
  transcript.positionNotifier = props_.positionNotifier;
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
  result.scrollController = scroll_ ? &scroll_->templateScrollController : nullptr;
  result.playerManager = props_.playerManager;
  result.recordingId = props_.fileId;
  result.desktopLayout = props_.desktopLayout;
  result_->setInputs(result);
}

void StandInSection::updateGrowth() { chipBar_->updateGrowth(); }

int StandInSection::shownPage() const { return pages_->currentIndex(); }

StandInChat::StandInChat(QWidget* parent) : DetailChat(parent) {
  setObjectName(QStringLiteral("detailChat"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 16, 16, 16);
  column->setSpacing(12);
  auto* title = new QLabel(QStringLiteral("Ask AI"), this);
  title->setObjectName(QStringLiteral("detailChatTitle"));
  title->setFont(Theme::font(15, QFont::DemiBold));
  column->addWidget(title);
  body_ = plainText(QStringLiteral("detailChatBody"), this);
  body_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  column->addWidget(body_);
  column->addStretch(1);
  connect(&ThemeController::instance(), &ThemeController::changed, this, [this, title] {
    tint(title, 0.9);
    tint(body_, 0.6);
    update();
  });
  tint(title, 0.9);
  tint(body_, 0.6);
}

void StandInChat::setProps(const DetailChatProps& props) {
  props_ = props;
  QStringList lines{QStringLiteral("Chatting with this recording is not available in this version yet.")};
  if (!props.suggestions.isEmpty()) {
    lines << QString() << QStringLiteral("Suggested questions:");
    for (const QJsonValue& s : props.suggestions) {
      const QString text = s.isString() ? s.toString() : s.toObject().value(QStringLiteral("prompt")).toString();
      if (!text.isEmpty()) lines << QStringLiteral("• ") + text;
    }
  }
  body_->setText(lines.join(QLatin1Char('\n')));
}

void StandInChat::paintEvent(QPaintEvent*) {
  const Theme& theme = ThemeController::current();
  QPainter p(this);
  p.fillRect(rect(), Theme::mix(theme.colors.windowBackground, theme.colors.text, theme.isDark() ? 0.04 : 0.02));
  p.fillRect(QRect(0, 0, 1, height()), theme.colors.modalHairline);
}

}  // namespace app
