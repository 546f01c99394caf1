#include "features/transcript/ChaptersSection.h"

#include "features/detail/FloatingActionPill.h"
#include "features/detail/HapticFeedback.h"
#include "features/player/VideoController.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/transcript/ChapterRow.h"
#include "features/transcript/SpeakerNames.h"
#include "utils/Logger.h"
#include "widgets/ClipboardUtils.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace app {
namespace {

const Logger& log() {
  static const Logger logger(QStringLiteral("ChaptersSection"));
  return logger;
}

QString outputText(const SelectedVideoProvider& provider) {
  return provider.postProcess()
      .systemPromptResponses.value(QStringLiteral("CHAPTERS"))
      .toObject()
      .value(QStringLiteral("responseText"))
      .toString();
}

void copied(QWidget* context, const QString& message) {
  HapticFeedback::mediumImpact();
  ToastOptions toast;
  toast.icon = Glyph::checkCircle;
  showToast(context, message, toast);
}

}  // namespace

ChaptersSection::ChaptersSection(SelectedVideoProvider& provider, QWidget* parent)
    : SectionPage(provider, QStringLiteral("chapters"), QStringLiteral("Chapters Not Available Yet"), parent),
      provider_(provider) {
  rowBox_ = new QWidget;
  rowLayout_ = new QVBoxLayout(rowBox_);
  rowLayout_->setContentsMargins(0, 0, 0, 0);
  rowLayout_->setSpacing(0);
  addBody(rowBox_);
  connect(&provider_, &SelectedVideoProvider::changed, this, [this] {
    // The section is made once per screen, before the details load: a new
    // output text is parsed again (the page shows what the service holds).
    if (outputText(provider_) != parsedFrom_) parseChapters();
    rebuild();
  });
  parseChapters();
  rebuild();
}

void ChaptersSection::setInputs(Inputs inputs) {
  const bool newController = inputs.videoController != inputs_.videoController;
  const bool pillChanged = inputs.showActionPill != inputs_.showActionPill;
  inputs_ = std::move(inputs);
  if (newController) parseChapters();
  rebuild();
  if (pillChanged) {
    // After the next layout pass, as the page has its new height then.
    QMetaObject::invokeMethod(this, [this] { area_->verticalScrollBar()->setValue(0); }, Qt::QueuedConnection);
  }
}

void ChaptersSection::parseChapters() {
  parsedFrom_ = outputText(provider_);
  QString error;
  chapters_ = Chapter::parseAll(provider_.postProcess(), &error);
  if (!error.isEmpty()) log().severe(QStringLiteral("Error parsing chapters: ") + error, error);
  expansion_.reset();
}

bool ChaptersSection::showsEmpty() const { return !inputs_.isContentHidden && chapters_.isEmpty(); }

bool ChaptersSection::showsNoMatches() const {
  return !inputs_.isContentHidden && !chapters_.isEmpty() && shownIndexes().isEmpty();
}

QString ChaptersSection::replaceSpeakerNames(const QString& text) const {
  return SpeakerNames::replaceInText(text, provider_.file(), provider_.postProcess());
}

void ChaptersSection::rebuild() {
  rebuildQueued_ = false;
  const bool hidden = inputs_.isContentHidden;
  const QList<int> shown = shownIndexes();
  qDeleteAll(rows_);
  rows_.clear();
  const bool showRows = !hidden && !shown.isEmpty();
  rowBox_->setVisible(showRows);
  if (showRows) {
    std::optional<qint64> position;
    if (VideoController* video = inputs_.videoController.data()) position = video->value().positionMs / 1000;
    for (int i : shown) {
      const Chapter& c = chapters_[i];
      ChapterRow::Inputs in;
      in.chapter = c;
      in.title = replaceSpeakerNames(c.title);
      in.notes = replaceSpeakerNames(c.notes);
      in.expanded = expansion_.isExpanded(i);
      in.highlighted = position && c.holds(*position);
      in.onToggle = [this, i] { toggleChapter(i); };
      in.onSeek = inputs_.onSeek;
      in.onCopyChapter = [this, c] { copyChapter(c); };
      in.onCopyNotes = [this, c] { copyNotes(c); };
      auto* row = new ChapterRow(std::move(in), rowBox_);
      rowLayout_->addWidget(row);
      rows_.append(row);
    }
  }

  setPill(inputs_.isDesktopLayout, inputs_.searchController, inputs_.searchQuery, inputs_.onSearchChanged, {
      PillAction{Glyph::copy,
                 [this] {
                   QList<Chapter> source;
                   const QList<int> matching = shownIndexes();
                   if (matching.isEmpty()) {
                     source = chapters_;
                   } else {
                     for (int i : matching) source.append(chapters_[i]);
                   }
                   copyAllChapters(source);
                 }},
      PillAction{expansion_.allExpanded() ? Glyph::chevronUp : Glyph::chevronDown, [this] { toggleExpandAll(); }},
  });
  showStates(hidden, chapters_.isEmpty(), showsNoMatches(), showRows, inputs_.showActionPill, !chapters_.isEmpty());
  placePill(inputs_.isDesktopLayout);
}

void ChaptersSection::scheduleRebuild() {
  // Rows ask for this from their own event handlers: they go once those return.
  if (rebuildQueued_) return;
  rebuildQueued_ = true;
  QMetaObject::invokeMethod(this, [this] {
    if (rebuildQueued_) rebuild();
  }, Qt::QueuedConnection);
}

void ChaptersSection::toggleExpandAll() {
  expansion_.toggleAll(shownIndexes(), int(chapters_.size()));
  scheduleRebuild();
}

void ChaptersSection::toggleChapter(int index) {
  expansion_.toggle(index, int(chapters_.size()));
  scheduleRebuild();
}

void ChaptersSection::copyAllChapters(const QList<Chapter>& chapters) {
  if (chapters.isEmpty()) {
    ToastOptions toast;
    toast.icon = Glyph::warning;
    showToast(this, QStringLiteral("No chapters to copy"), toast);
    return;
  }
  const auto names = [this](const QString& text) { return replaceSpeakerNames(text); };
  ClipboardUtils::copyRich({ChapterRules::copyAllHtml(chapters, names), ChapterRules::copyAllPlain(chapters, names), {}});
  copied(this, QStringLiteral("Chapters copied to clipboard"));
}

void ChaptersSection::copyChapter(const Chapter& chapter) {
  const auto names = [this](const QString& text) { return replaceSpeakerNames(text); };
  ClipboardUtils::copyRich({ChapterRules::copyHtml(chapter, names), ChapterRules::copyPlain(chapter, names), {}});
  copied(this, QStringLiteral("Chapter copied to clipboard"));
}

void ChaptersSection::copyNotes(const Chapter& chapter) {
  ClipboardWriter::current().writeText(replaceSpeakerNames(chapter.notes));
  copied(this, QStringLiteral("Copied to clipboard"));
}

}  // namespace app
