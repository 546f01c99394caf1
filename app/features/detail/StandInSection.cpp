#include "features/detail/StandInSection.h"

#include "features/detail/ChipBar.h"
#include "features/detail/MediaMeta.h"
#include "features/detail/ProcessingStatus.h"
#include "features/detail/ScrollManager.h"
#include "features/detail/TextController.h"
#include "features/library/desktop/SidebarFileList.h"
#include "features/player/PositionNotifier.h"
#include "features/player/VideoController.h"
#include "features/selected_video/SelectedVideoProvider.h"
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
  pages_->addWidget(page(scroll.templateScrollController, QStringLiteral("result")));
  column->addWidget(pages_, 1);
  connect(&provider, &SelectedVideoProvider::changed, this, &StandInSection::refreshCaption);
  connect(&ThemeController::instance(), &ThemeController::changed, this, &StandInSection::refreshCaption);
  refreshCaption();
}

void StandInSection::follow(ScrollController& controller, QScrollArea* area) {
  controller.attach(area->verticalScrollBar());
  connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
    if (scroll_) {
      scroll_->handleScrollNotification({ScrollManager::ScrollNotification::Kind::update, Qt::Vertical, qreal(value)});
    }
  });
}

QScrollArea* StandInSection::page(ScrollController& controller, const QString& name) {
  auto* area = new QScrollArea;
  area->setObjectName(name + QStringLiteral("Page"));
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  auto* content = new QWidget;
  auto* layout = new QVBoxLayout(content);
  layout->setContentsMargins(16, 16, 16, 16);
  layout->setSpacing(16);
  auto* status = new ProcessingStatus(provider_, content);
  statuses_.append(status);
  layout->addWidget(status);
  QLabel* caption = plainText(name + QStringLiteral("Caption"), content);
  captions_.append(caption);
  layout->addWidget(caption);
  layout->addStretch(1);
  area->setWidget(content);
  content->setAutoFillBackground(false);
  SidebarFileList::makeTransparent(area);
  follow(controller, area);
  return area;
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
  chipBar_->setProps(bar);
  pushSectionInputs();
  if (pages_->currentIndex() != props.currentPage) pages_->setCurrentIndex(qBound(0, props.currentPage, 3));
  refreshCaption();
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
}

void StandInSection::updateGrowth() { chipBar_->updateGrowth(); }

int StandInSection::shownPage() const { return pages_->currentIndex(); }

QString StandInSection::pageCaption() const {
  return pages_->currentIndex() == 3 && !captions_.isEmpty() ? captions_[0]->text() : QString();
}

void StandInSection::refreshCaption() {
  // A recording that did not load has no processing to report.
  const bool unloaded = !provider_.file() && provider_.status() == RequestStatus::failed;
  for (ProcessingStatus* status : statuses_) status->setVisible(!unloaded && status->showsContent());
  const QString title = props_.selectedResultData ? props_.selectedResultData->value(QStringLiteral("promptTitle")).toString()
                                                  : QString();
  captions_[0]->setText((title.isEmpty() ? QString() : title + QStringLiteral("\n\n")) +
                        QStringLiteral("Template results are not shown in this version yet."));
  for (QLabel* c : captions_) tint(c, 0.6);
}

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
