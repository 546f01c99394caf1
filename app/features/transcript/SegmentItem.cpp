/*
 * Shows a transcript segment as HTML in a label and rebuilds it as inputs, theme or spoken word
 * change. setInputs picks the row's words and calls refresh, whose refreshBody chooses between
 * search marks, plain text and linked words. followActive opens the position connection when the
 * segment becomes active and closes it afterwards; reports arrive in updateWordIndex, which
 * redraws on a new word. Clicked words return through linkActivated as milliseconds for onSeek.
 * The provider, words, notifier and file service are held by reference and must outlive the row.
 */
#include "features/transcript/SegmentItem.h"

#include "widgets/detail_kit/MacStyles.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/transcript/ActiveSegmentNotifier.h"
#include "features/transcript/PlaybackPosition.h"
#include "features/transcript/SpeakerNameDialog.h"
#include "features/transcript/SpeakerNames.h"
#include "features/transcript/TranscriptRules.h"
#include "widgets/ThemeController.h"
#include "widgets/TimestampButton.h"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <cmath>

namespace app {
namespace {

// `escaped` goes in as it is, so callers escape it first. QColor::name() drops the alpha, so
// colours have to be opaque here; an invalid background adds no style.
QString span(const QString& escaped, const QColor& color, const QColor& background = {}) {
  QString style = QStringLiteral("color:") + color.name();
  if (background.isValid()) style += QStringLiteral(";background-color:") + background.name();
  return QStringLiteral("<span style=\"") + style + QStringLiteral("\">") + escaped + QStringLiteral("</span>");
}

// estimateHeight repeats this 150% line height as its factor 1.5, so the two have to change
// together.
QString paragraph(const QString& inner) {
  return QStringLiteral("<p style=\"line-height:150%;margin:0\">") + inner + QStringLiteral("</p>");
}

}  // namespace

SegmentItem::SegmentItem(SelectedVideoProvider& provider, const SegmentWords& words, ActiveSegmentNotifier& active,
                         FileSystemService& files, Inputs inputs, QWidget* parent)
    : QWidget(parent), provider_(provider), words_(words), active_(active), files_(files), inputs_(std::move(inputs)) {
  setObjectName(QStringLiteral("segmentItem"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(kSideMargin, kVerticalMargin, kSideMargin, kVerticalMargin);
  column->setSpacing(kTextGap);
  auto* header = new QHBoxLayout;
  header->setContentsMargins(0, 0, 0, 0);
  speaker_ = new QLabel(this);
  speaker_->setObjectName(QStringLiteral("segmentSpeaker"));
  speaker_->setCursor(Qt::PointingHandCursor);
  speaker_->setFont(MacStyles::speakerName().font());
  // A QLabel has no click signal, so clicks are caught in eventFilter.
  speaker_->installEventFilter(this);
  header->addWidget(speaker_);
  header->addStretch(1);
  timestamp_ = new TimestampButton(QString(), {}, this);
  timestamp_->setObjectName(QStringLiteral("segmentTimestamp"));
  header->addWidget(timestamp_);
  column->addLayout(header);
  body_ = new QLabel(this);
  body_->setObjectName(QStringLiteral("segmentText"));
  body_->setWordWrap(true);
  body_->setTextFormat(Qt::RichText);
  body_->setFont(MacStyles::transcriptBody().font());
  body_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse);
  // The links hold times, not addresses, so Qt must not try to open them.
  body_->setOpenExternalLinks(false);
  connect(body_, &QLabel::linkActivated, this, [this](const QString& link) {
    bool ok = false;
    // The link is the number written by wordsHtml; text that is not a number is ignored.
    const qint64 ms = link.toLongLong(&ok);
    if (ok && inputs_.onSeek) inputs_.onSeek(ms);
  });
  column->addWidget(body_);
  // Needed before refresh(), which draws from these words.
  rowWords_ = words_.forSegment(inputs_.segment, inputs_.previousSegmentEnd, inputs_.isTranslated);
  connect(&active_, &ActiveSegmentNotifier::changed, this, &SegmentItem::followActive);
  connect(&ThemeController::instance(), &ThemeController::changed, this, &SegmentItem::refresh);
  refresh();
  followActive();
}

SegmentItem::~SegmentItem() { stopListening(); }

void SegmentItem::setInputs(Inputs inputs) {
  // Compared before the move below overwrites the old sources.
  const bool sourceChanged = inputs.videoController != inputs_.videoController ||
                             inputs.positionNotifier != inputs_.positionNotifier;
  inputs_ = std::move(inputs);
  rowWords_ = words_.forSegment(inputs_.segment, inputs_.previousSegmentEnd, inputs_.isTranslated);
  // Drops the connection to the old source. Without this, startListening would see listening_
  // still set and return, leaving an active row on the old source.
  if (sourceChanged) stopListening();
  refresh();
  followActive();
}

bool SegmentItem::isActive() const { return active_.value() == inputs_.segment.id; }

QString SegmentItem::label() const {
  return SpeakerNames::rowLabel(inputs_.segment.speakerId, provider_.file(), inputs_.suggestions);
}

QWidget* SegmentItem::speakerLabel() const { return speaker_; }

void SegmentItem::refresh() {
  const Theme& theme = ThemeController::current();
  QPalette p = speaker_->palette();
  p.setColor(QPalette::WindowText, theme.isDark() ? QColor(Qt::white) : QColor(Qt::black));
  speaker_->setPalette(p);
  speaker_->setText(label());
  timestamp_->setTimestamp(TranscriptRules::formatSegmentTime(inputs_.segment.startTime));
  timestamp_->setDuration(std::chrono::milliseconds(inputs_.segment.startTime));
  // Reads inputs_ at the time of the tap, so it uses the callback set last.
  timestamp_->setOnTap([this](std::chrono::milliseconds d) {
    if (inputs_.onSeek) inputs_.onSeek(d.count());
  });
  refreshBody();
}

void SegmentItem::refreshBody() {
  const Theme& theme = ThemeController::current();
  // Search marks win even on the active row. The word index is still followed meanwhile, so the
  // right word is marked once the query is cleared.
  if (!inputs_.searchQuery.isEmpty()) {
    body_->setText(searchHtml(inputs_.segment.text, inputs_.searchQuery, theme));
    return;
  }
  // Without words there are no times to link to, so the text is shown whole.
  if (rowWords_.isEmpty()) {
    body_->setText(paragraph(span(TranscriptRules::htmlEscape(inputs_.segment.text), theme.colors.text)));
    return;
  }
  body_->setText(wordsHtml(rowWords_, isActive() ? currentWordIndex_ : -1, theme));
}

void SegmentItem::followActive() {
  const bool active = isActive();
  timestamp_->setActive(active);
  if (active) {
    startListening();
  } else {
    stopListening();
    // Redraws only a row that had a word marked; the other inactive rows skip the work when the
    // active segment changes.
    if (currentWordIndex_ != -1) {
      currentWordIndex_ = -1;
      refreshBody();
    }
  }
}

void SegmentItem::startListening() {
  if (listening_) return;
  positionConnection_ = PlaybackPosition::follow(this, inputs_.videoController, inputs_.positionNotifier,
                                                 [this](std::chrono::microseconds p) { updateWordIndex(p); });
  // With no source the connection is invalid and listening_ stays false, so the next followActive
  // tries again.
  listening_ = bool(positionConnection_);
}

void SegmentItem::stopListening() {
  if (!listening_) return;
  disconnect(positionConnection_);
  listening_ = false;
}

void SegmentItem::updateWordIndex(std::chrono::microseconds position) {
  // Words are timed in seconds: 1500000 microseconds become 1.5.
  const int index = SegmentWords::currentWordIndex(rowWords_, double(position.count()) / 1e6);
  // Reports within the same word end here, so the HTML is not rebuilt for each of them.
  if (index == currentWordIndex_) return;
  currentWordIndex_ = index;
  refreshBody();
}

QString SegmentItem::wordsHtml(const QList<Word>& words, int currentIndex, const Theme& theme) {
  const QColor current = theme.colors.primary;
  // Mixed into an opaque tint, since span() cannot carry transparency.
  const QColor faint = Theme::mix(theme.colors.windowBackground, theme.colors.primary, 0.15);
  QString html;
  for (qsizetype i = 0; i < words.size(); ++i) {
    const QString text = TranscriptRules::htmlEscape(words[i].word.trimmed());
    // Cut, not rounded: a start of 1.2345 s links to 1234, so the seek does not land past the
    // word's start.
    const auto ms = qint64(std::trunc(words[i].start * 1000.0));
    // An index of -1 matches no word, which is how a row without a mark is drawn.
    const bool isCurrent = i == currentIndex;
    html += QStringLiteral("<a href=\"") + QString::number(ms) + QStringLiteral("\" style=\"text-decoration:none\">") +
            (isCurrent ? span(text, current, faint) : span(text, theme.colors.text)) + QStringLiteral("</a>");
    // No space goes before a closing mark: "Hi", "," and "you" become "Hi, you".
    if (i + 1 < words.size() && !SegmentWords::isPunctuation(words[i + 1].word)) html += u' ';
  }
  return paragraph(html);
}

// Copies the text between matches plain and the matches in the primary colour, relying on marks
// that ascend without overlap. Slices are escaped after cutting, because the marks count
// characters of the raw text. Marks at 0 and 8 of length 3 in "one two one" leave " two " plain.
QString SegmentItem::searchHtml(const QString& text, const QString& query, const Theme& theme) {
  QString html;
  qsizetype from = 0;
  for (const TranscriptRules::Range& mark : TranscriptRules::searchMarks(text, query)) {
    html += span(TranscriptRules::htmlEscape(text.mid(from, mark.start - from)), theme.colors.text);
    html += span(TranscriptRules::htmlEscape(text.mid(mark.start, mark.length)), theme.colors.primary);
    from = mark.start + mark.length;
  }
  html += span(TranscriptRules::htmlEscape(text.mid(from)), theme.colors.text);
  return paragraph(html);
}

int SegmentItem::estimateHeight(const QString& text, int width) {
  // The font metrics are taken once, at the first call, and reused for later rows.
  static const QFontMetrics body(MacStyles::transcriptBody().font());
  static const int header = std::max(QFontMetrics(MacStyles::speakerName().font()).height(), 24);
  const int textWidth = std::max(40, width - 2 * kSideMargin);
  // Cheaper than laying the text out: the line count at a rough width per character.
  const int perLine = std::max(1, textWidth / std::max(1, body.averageCharWidth()));
  // Rounds up: 300 characters at 50 per line give 349 / 50 = 6 lines. With a line spacing of 20
  // and a header of 24 the row is 16 + 24 + 8 + 180 = 228 high.
  const int lines = std::max<qsizetype>(1, (text.size() + perLine - 1) / perLine);
  return 2 * kVerticalMargin + header + kTextGap + int(lines * body.lineSpacing() * 1.5);
}

bool SegmentItem::eventFilter(QObject* watched, QEvent* event) {
  if (watched == speaker_ && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    showSpeakerNameDialog();
    // The release is consumed, so the label does not handle it too.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void SegmentItem::showSpeakerNameDialog() {
  const QString speakerId = inputs_.segment.speakerId.value_or(QString::fromLatin1(SpeakerNames::kNoId));
  SpeakerNameDialog::Args args;
  args.currentName = label();
  args.speakerId = speakerId;
  args.fileId = provider_.file() ? provider_.file()->id : QString();
  // Captures copies of the callback and the id, so the update still names the speaker that was
  // clicked if setInputs has replaced inputs_ by then.
  args.onUpdated = [callback = inputs_.onSpeakerNameUpdated, speakerId](const QString& name) {
    if (callback) callback(speakerId, name);
  };
  SpeakerNameDialog::show(this, std::move(args), provider_, files_);
}

}  // namespace app
