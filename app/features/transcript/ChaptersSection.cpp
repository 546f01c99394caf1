/*
 * Keeps the list of chapter rows in step with the provider's AI output, the search, the fold state
 * and the playback position. Parsing fills chapters_ and drops the old rows; rebuild() then
 * filters the list, makes or updates the rows and refreshes the pill and the empty states.
 * Position updates take a shorter path that only changes highlights. rows_ and rowChapters_ run in
 * parallel, and the latter holds indexes into chapters_, so the three must change together. Fold
 * changes coming from a row are queued, because a rebuild may delete that row.
 */
#include "features/transcript/ChaptersSection.h"

#include <algorithm>

#include "widgets/detail_kit/FloatingActionPill.h"
#include "widgets/detail_kit/HapticFeedback.h"
#include "features/player/VideoController.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/transcript/ChapterRow.h"
#include "features/transcript/PlaybackPosition.h"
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

// A missing entry, or one of another JSON type, ends up as an empty string, so this can be
// compared at every provider change without error handling.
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

// The position callback reads rows_ and chapters_, which are destroyed before the QObject base
// would drop its own connections.
ChaptersSection::~ChaptersSection() { disconnect(positionConnection_); }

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
  // Must come before rebuild(), which reads chapters_ and the fold state.
  parseChapters();
  rebuild();
}

// Compares old and new inputs to do as little as possible. New callbacks alone cause no rebuild,
// since the rows and the pill reach onSeek and onSearchChanged through inputs_ when they are
// called.
void ChaptersSection::setInputs(Inputs inputs) {
  const bool newController = inputs.videoController != inputs_.videoController;
  const bool pillChanged = inputs.showActionPill != inputs_.showActionPill;
  const bool shownChanged = newController || pillChanged || inputs.searchQuery != inputs_.searchQuery ||
                            inputs.searchController != inputs_.searchController ||
                            inputs.isDesktopLayout != inputs_.isDesktopLayout ||
                            inputs.isContentHidden != inputs_.isContentHidden;
  // Only after the comparisons above, which need the old values.
  inputs_ = std::move(inputs);
  if (newController) {
    // A new controller also resets the folds and discards the rows, even when the output text is
    // the same; the rebuild below makes them again.
    parseChapters();
    // The old connection is cut before its handle is overwritten; otherwise the previous
    // controller would go on driving the highlights with no handle left to stop it.
    disconnect(positionConnection_);
    positionConnection_ = PlaybackPosition::follow(this, inputs_.videoController, nullptr,
                                                   [this](std::chrono::microseconds) { updateHighlight(); });
  }
  // The same inputs again (the screen refreshed for another reason): nothing to rebuild.
  if (!shownChanged) return;
  rebuild();
  if (pillChanged) {
    // After the next layout pass, as the page has its new height then.
    QMetaObject::invokeMethod(this, [this] { area_->verticalScrollBar()->setValue(0); }, Qt::QueuedConnection);
  }
}

void ChaptersSection::parseChapters() {
  // Recorded even when parsing fails, so a malformed output is not parsed and logged again at
  // every provider change.
  parsedFrom_ = outputText(provider_);
  QString error;
  chapters_ = Chapter::parseAll(provider_.postProcess(), &error);
  if (!error.isEmpty()) log().severe(QStringLiteral("Error parsing chapters: ") + error, error);
  // Folds are kept by position, and the positions of the old list mean nothing in the new one.
  expansion_.reset();
  // Every row is made afresh for a new list.
  qDeleteAll(rows_);
  // Both lists are emptied together: a leftover index could point past the end of the new
  // chapters_.
  rows_.clear();
  rowChapters_.clear();
}

bool ChaptersSection::showsEmpty() const { return !inputs_.isContentHidden && chapters_.isEmpty(); }

// An empty query shows every chapter, so this can be true only while a search is active.
bool ChaptersSection::showsNoMatches() const {
  return !inputs_.isContentHidden && !chapters_.isEmpty() && shownIndexes().isEmpty();
}

QString ChaptersSection::replaceSpeakerNames(const QString& text) const {
  return SpeakerNames::replaceInText(text, provider_.file(), provider_.postProcess());
}

std::optional<qint64> ChaptersSection::positionSeconds() const {
  // Whole seconds, cut down to match Chapter::holds: 61999 ms is 61, still inside a chapter from
  // 60 to 62.
  if (VideoController* video = inputs_.videoController.data()) return video->value().positionMs / 1000;
  return std::nullopt;
}

// Runs on position updates, so it leaves texts and layout alone. Without a controller there is no
// position and every row loses its highlight.
void ChaptersSection::updateHighlight() {
  const std::optional<qint64> position = positionSeconds();
  for (qsizetype r = 0; r < rows_.size(); ++r) {
    rows_[r]->setHighlighted(position && chapters_[rowChapters_[r]].holds(*position));
  }
}

void ChaptersSection::rebuild() {
  // Cleared first, so a direct rebuild also settles a queued one: the queued call finds the flag
  // false and does nothing.
  rebuildQueued_ = false;
  const bool hidden = inputs_.isContentHidden;
  const QList<int> shown = shownIndexes();
  const bool showRows = !hidden && !shown.isEmpty();
  // Left empty when the content is hidden or nothing matches, which makes the comparison below
  // discard any rows still there.
  const QList<int> wanted = showRows ? shown : QList<int>();
  // Rows of the same chapters are kept and told their new inputs: a press
  // on one (a long press) survives a refresh.
  // Not QList's ==: Qt 6.4's hands memcmp a null pointer for an empty list.
  if (!std::equal(wanted.begin(), wanted.end(), rowChapters_.begin(), rowChapters_.end())) {
    qDeleteAll(rows_);
    rows_.clear();
    rowChapters_.clear();
  }
  rowBox_->setVisible(showRows);
  if (showRows) {
    const std::optional<qint64> position = positionSeconds();
    // One replacer serves all rows of this pass.
    const SpeakerNames::Replacer names(provider_.file(), provider_.postProcess());
    // At this point rows_ is either empty or matches wanted one to one, so rows_[r] below is in
    // range.
    const bool make = rows_.isEmpty();
    for (qsizetype r = 0; r < wanted.size(); ++r) {
      const int i = wanted[r];
      const Chapter& c = chapters_[i];
      ChapterRow::Inputs in;
      in.chapter = c;
      in.title = names.apply(c.title);
      in.notes = names.apply(c.notes);
      in.expanded = expansion_.isExpanded(i);
      in.highlighted = position && c.holds(*position);
      // Captures the index in the full list, which stays right under a search: the second row may
      // be chapter 4.
      in.onToggle = [this, i] { toggleChapter(i); };
      // Through the section: a row kept across new inputs calls the latest.
      in.onSeek = [self = QPointer(this)](qint64 ms) {
        if (self && self->inputs_.onSeek) self->inputs_.onSeek(ms);
      };
      // The chapter is captured by value with its raw speaker ids; names are put in when the copy
      // happens, so they are the current ones.
      in.onCopyChapter = [this, c] { copyChapter(c); };
      in.onCopyNotes = [this, c] { copyNotes(c); };
      if (make) {
        auto* row = new ChapterRow(std::move(in), rowBox_);
        rowLayout_->addWidget(row);
        rows_.append(row);
      } else {
        rows_[r]->setInputs(std::move(in));
      }
    }
    rowChapters_ = wanted;
  }

  setPill(inputs_.isDesktopLayout, inputs_.searchController, inputs_.searchQuery,
          [this](const QString& text) {
            if (inputs_.onSearchChanged) inputs_.onSearchChanged(text);
          }, {
      PillAction{Glyph::copy,
                 [this] {
                   QList<Chapter> source;
                   // Evaluated at the click, not at the rebuild. With a search matching 2 of 5
                   // chapters only those 2 are copied; with no match, all 5 are.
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
  // Several requests before the event loop runs again share one rebuild.
  rebuildQueued_ = true;
  QMetaObject::invokeMethod(this, [this] {
    if (rebuildQueued_) rebuild();
  }, Qt::QueuedConnection);
}

void ChaptersSection::toggleExpandAll() {
  // The shown indexes are limited by the search, while the count is that of the full list;
  // ChapterExpansion needs both to tell a partial expansion from a complete one.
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
  const SpeakerNames::Replacer replacer(provider_.file(), provider_.postProcess());
  // Holds the replacer by reference, which works because both copy texts are built before this
  // function returns.
  const auto names = [&replacer](const QString& text) { return replacer.apply(text); };
  ClipboardUtils::copyRich({ChapterRules::copyAllHtml(chapters, names), ChapterRules::copyAllPlain(chapters, names), {}});
  copied(this, QStringLiteral("Chapters copied to clipboard"));
}

void ChaptersSection::copyChapter(const Chapter& chapter) {
  const auto names = [this](const QString& text) { return replaceSpeakerNames(text); };
  ClipboardUtils::copyRich({ChapterRules::copyHtml(chapter, names), ChapterRules::copyPlain(chapter, names), {}});
  copied(this, QStringLiteral("Chapter copied to clipboard"));
}

void ChaptersSection::copyNotes(const Chapter& chapter) {
  // Only the notes as plain text, without the title, time and HTML that copyChapter adds.
  ClipboardWriter::current().writeText(replaceSpeakerNames(chapter.notes));
  copied(this, QStringLiteral("Copied to clipboard"));
}

}  // namespace app
