/*
 * Keeps the transcript page in step with the provider and the owner's inputs. Changes of either
 * lead to rebuild(), which derives the shown and listed segments and the page state, then has the
 * lazy rows reload from them. The playback position takes a separate path: it only sets the active
 * segment's value, so a position update doesn't rebuild the list. Renames reported by rows are
 * kept as overrides that the copied text prefers over the file's names.
 */
#include "features/transcript/TranscriptSection.h"

#include "widgets/detail_kit/FloatingActionPill.h"
#include "widgets/detail_kit/HapticFeedback.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/transcript/LazyRows.h"
#include "features/transcript/PlaybackPosition.h"
#include "features/transcript/SegmentItem.h"
#include "features/transcript/SpeakerNames.h"
#include "widgets/ClipboardUtils.h"
#include "widgets/ProgressRing.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QVBoxLayout>

namespace app {
namespace {

// The same id occurs in the original and the translated list, so the suffix keeps their rows
// apart: segment 7 is "7:o" or "7:t".
QString rowKey(const CompactSegment& s, bool translated) {
  return QString::number(s.id) + (translated ? QStringLiteral(":t") : QStringLiteral(":o"));
}

}  // namespace

TranscriptSection::TranscriptSection(SelectedVideoProvider& provider, FileSystemService files, QWidget* parent)
    : SectionPage(provider, QStringLiteral("transcript"), QStringLiteral("Transcript Not Available Yet"), parent),
      provider_(provider),
      files_(files) {
  spinner_ = new ProgressRing(24, 2.5);
  spinner_->setObjectName(QStringLiteral("transcriptTranslating"));
  addBody(spinner_, 1, Qt::AlignCenter);
  rows_ = new LazyRows(area_);
  rows_->setObjectName(QStringLiteral("transcriptRows"));
  addBody(rows_);
  area_->viewport()->installEventFilter(this);

  // These callbacks index listed_ directly, at whatever time the rows ask. Any change to listed_
  // must therefore be followed by reload(), as rebuild() does.
  rows_->setSource(LazyRows::Source{
      [this] { return int(listed_.size()); },
      [this](int i) { return rowKey(listed_[i], translated_); },
      [this](int i, int width) { return SegmentItem::estimateHeight(listed_[i].text, width); },
      [this](int i, QWidget* parent) -> QWidget* {
        return new SegmentItem(provider_, words_, active_, files_, rowInputs(i), parent);
      },
      [this](int i, QWidget* row) { static_cast<SegmentItem*>(row)->setInputs(rowInputs(i)); },
  });

  connect(&provider_, &SelectedVideoProvider::changed, this, &TranscriptSection::rebuild);
  connect(&ThemeController::instance(), &ThemeController::changed, this,
          [this] { spinner_->setColor(ThemeController::current().colors.primary); });
  spinner_->setColor(ThemeController::current().colors.primary);
  // Fills the page from the provider right away, without waiting for the first setInputs() or
  // changed().
  rebuild();
}

// The position callback writes to active_, which is destroyed before QObject's own destructor
// would drop the connection, so it is cut here first.
TranscriptSection::~TranscriptSection() { disconnect(positionConnection_); }

SegmentItem::Inputs TranscriptSection::rowInputs(int i) const {
  SegmentItem::Inputs inputs;
  inputs.segment = listed_[i];
  inputs.searchQuery = inputs_.searchQuery;
  inputs.videoController = inputs_.videoController;
  inputs.positionNotifier = inputs_.positionNotifier;
  inputs.previousSegmentEnd = i > 0 ? listed_[i - 1].endTime : 0;
  inputs.isTranslated = translated_;
  inputs.suggestions = suggestions_;
  // Through the section: a row kept across new inputs calls the latest.
  inputs.onSeek = [self = QPointer(this)](qint64 ms) {
    if (self && self->inputs_.onSeek) self->inputs_.onSeek(ms);
  };
  // This method is const, but a rename changes the overrides and rebuilds the page, hence the
  // cast.
  inputs.onSpeakerNameUpdated = [self = QPointer<TranscriptSection>(const_cast<TranscriptSection*>(this))](
                                    const QString& id, const QString& name) {
    // A rename that lands after the page closed changes nothing here.
    if (self) self->handleSpeakerNameUpdated(id, name);
  };
  return inputs;
}

void TranscriptSection::setInputs(Inputs inputs) {
  // Both comparisons must come before the move below, which overwrites the old inputs they are
  // made against.
  const bool sourceChanged = inputs.videoController != inputs_.videoController ||
                             inputs.positionNotifier != inputs_.positionNotifier;
  // The callbacks are left out, as std::function objects can't be compared. New ones still take
  // effect without a rebuild, because rows and pill look them up in inputs_ when called.
  const bool shownChanged = sourceChanged || inputs.searchQuery != inputs_.searchQuery ||
                            inputs.searchController != inputs_.searchController ||
                            inputs.showActionPill != inputs_.showActionPill ||
                            inputs.isDesktopLayout != inputs_.isDesktopLayout ||
                            inputs.isContentHidden != inputs_.isContentHidden;
  inputs_ = std::move(inputs);
  if (sourceChanged) {
    // Renames made under the previous playback source must not carry over to the new one.
    overrides_.clear();
    listen();
  }
  // The same inputs again (the screen refreshed for another reason): the rows stay as they are.
  if (shownChanged) rebuild();
}

void TranscriptSection::listen() {
  // Without this the old source would go on setting the active segment alongside the new one.
  disconnect(positionConnection_);
  positionConnection_ = PlaybackPosition::follow(this, inputs_.videoController, inputs_.positionNotifier,
                                                 [this](std::chrono::microseconds p) { updateActiveSegment(p); });
}

void TranscriptSection::updateActiveSegment(std::chrono::microseconds position) {
  // Whole milliseconds, with the rest cut off: 5,999,999 µs is 5999 ms, still before a segment
  // starting at 6000.
  const qint64 ms = position.count() / 1000;
  // The untranslated segments decide, also while a translation is shown: both share ids.
  active_.setValue(TranscriptRules::activeSegmentId(provider_.transcript().compactSegments, ms));
}

void TranscriptSection::rebuild() {
  const Transcript& transcript = provider_.transcript();
  // wordsSource_ shares its data with the provider's list until either changes, so this is a cheap
  // test for new words. It avoids building the sorted word table again on each provider change.
  // Keeping the copy matters: a later write to the provider's list then detaches it, which makes
  // the change visible here.
  if (!transcript.words.isSharedWith(wordsSource_) || transcript.words.size() != wordsSource_.size()) {
    wordsSource_ = transcript.words;
    words_ = SegmentWords(wordsSource_);
  }
  suggestions_ = SpeakerNames::suggestions(provider_.postProcess());
  translated_ = provider_.hasTranslation();
  // The dereference relies on the provider having translated segments whenever hasTranslation() is
  // true.
  shown_ = translated_ ? *provider_.translatedSegments() : transcript.compactSegments;
  listed_ = TranscriptRules::listed(shown_, inputs_.searchQuery);
  // Availability depends on the original segments, but the match on the listed ones, which may be
  // translated.
  content_ = TranscriptRules::content(!transcript.compactSegments.isEmpty(), !listed_.isEmpty(),
                                      provider_.isTranslating());
  using Content = TranscriptRules::Content;
  const bool hidden = inputs_.isContentHidden;
  spinner_->setVisible(!hidden && content_ == Content::translating);
  const bool rows = !hidden && content_ == Content::rows;
  // The state has already been derived from listed_, so emptying it now only makes the rows report
  // a count of zero. It must happen before reload().
  if (!rows) listed_.clear();
  rows_->setVisible(rows);
  rows_->reload();

  setPill(inputs_.isDesktopLayout, inputs_.searchController, inputs_.searchQuery,
          [this](const QString& text) {
            if (inputs_.onSearchChanged) inputs_.onSearchChanged(text);
          }, 
          {PillAction{Glyph::copy, [this] { copyAllTranscript(copySource()); }}});
  showStates(hidden, content_ == Content::notAvailable, content_ == Content::noMatches,
             rows || content_ == Content::translating, inputs_.showActionPill, content_ != Content::notAvailable);
  placePill(inputs_.isDesktopLayout);
}

QList<CompactSegment> TranscriptSection::copySource() const {
  // Filters shown_ again instead of returning listed_, which rebuild() empties while the content
  // is hidden or a translation runs.
  return content_ == TranscriptRules::Content::noMatches ? shown_ : TranscriptRules::listed(shown_, inputs_.searchQuery);
}

SegmentItem* TranscriptSection::rowAt(int index) const { return static_cast<SegmentItem*>(rows_->rowAt(index)); }

void TranscriptSection::handleSpeakerNameUpdated(const QString& speakerId, const QString& name) {
  // A second rename of the same speaker replaces the first. The rebuild then gives the rows fresh
  // inputs.
  overrides_.insert(speakerId, name);
  rebuild();
}

QString TranscriptSection::speakerName(const std::optional<QString>& speakerId) const {
  return SpeakerNames::copyName(speakerId, overrides_, provider_.file());
}

void TranscriptSection::copyAllTranscript(const QList<CompactSegment>& segments) {
  if (segments.isEmpty()) {
    ToastOptions toast;
    toast.icon = Glyph::warning;
    showToast(this, QStringLiteral("No transcript to copy"), toast);
    return;
  }
  // Both formats use this one lookup, so a speaker has the same name in the HTML and in the plain
  // text.
  const auto nameOf = [this](const std::optional<QString>& id) { return speakerName(id); };
  // A refused rich item leaves the plain text on the clipboard: the user gets the same notice.
  ClipboardUtils::copyRich({TranscriptRules::copyHtml(segments, nameOf), TranscriptRules::copyPlain(segments, nameOf), {}});
  HapticFeedback::mediumImpact();
  ToastOptions toast;
  toast.icon = Glyph::checkCircle;
  showToast(this, QStringLiteral("Transcript copied to clipboard"), toast);
}

bool TranscriptSection::eventFilter(QObject* watched, QEvent* event) {
  // A tap on the page that no row takes ends the search field's editing.
  if (watched == area_->viewport() && event->type() == QEvent::MouseButtonPress &&
      content_ != TranscriptRules::Content::notAvailable) {
    // Focus is dropped only if it lies inside the pill; other widgets keep theirs. The press isn't
    // consumed, and the base class still gets to handle it.
    if (QWidget* focused = QApplication::focusWidget(); focused && pill_->isAncestorOf(focused)) focused->clearFocus();
  }
  return SectionPage::eventFilter(watched, event);
}

}  // namespace app
