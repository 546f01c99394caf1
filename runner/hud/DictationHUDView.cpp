/*
 * Paints the dictation card and animates it between line counts. setState compares the new lines
 * with the stored ones, starts the layout tween when their capped count differs, stores the new
 * state and then places the clock and the stop control, which are child widgets. The tween moves
 * progress_ from 0 to 1, and animatedCardRect and drawnLines derive the current look from it, so
 * paintEvent keeps no animation state of its own. The card's size follows the stored lines, while
 * the processing flag decides whether lines or the spinner row are drawn.
 */
#include "runner/hud/DictationHUDView.h"

#include "runner/hud/HUDContainerStyle.h"
#include "runner/hud/HUDSpinner.h"
#include "runner/hud/HUDStopButton.h"
#include "runner/hud/HUDStyle.h"
#include "runner/hud/HUDTimerDisplay.h"
#include "timing/Clock.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>

namespace runner {

namespace S = HUDStyle::dictation;

DictationHUDView::DictationHUDView(QWidget* parent)
    : QWidget(parent), clock_(new HUDTimerDisplay(S::kClockFontSize, this)), stop_(new HUDStopButton(S::kStopSize, this)) {
  setObjectName(QStringLiteral("dictationHUDView"));
  stop_->setObjectName(QStringLiteral("dictationStopButton"));
  clock_->setObjectName(QStringLiteral("dictationClock"));
  stop_->setAction([this] {
    if (onStop) onStop();
  });
  resize(panelSize(0).toSize());
}

DictationHUDView::~DictationHUDView() = default;

QSizeF DictationHUDView::cardSize(int lineCount) {
  const int n = std::min(lineCount, S::kMaxLines);
  return {S::kCardWidth, n == 0 ? S::kBaseHeight : S::kBaseHeight + S::kLinesTopPadding + S::kLineHeight * n};
}

QSizeF DictationHUDView::panelSize(int lineCount) {
  const QSizeF card = cardSize(lineCount);
  return {card.width() + 2 * HUDStyle::kPanelMargin, card.height() + 2 * HUDStyle::kPanelMargin};
}

// The bottom line of three gets 1, those above it 0.75 and 0.5; the floor of 0.4 comes into play
// from a fourth line up, where 1 - 0.75 would be 0.25.
double DictationHUDView::lineOpacity(int index, int shownCount) {
  const int fromBottom = (shownCount - 1) - index;
  return std::max(1.0 - S::kLineFadeStep * fromBottom, S::kLineMinOpacity);
}

QStringList DictationHUDView::shownLines() const {
  if (processing_) return {};
  return lines_.mid(std::max<qsizetype>(0, lines_.size() - S::kMaxLines));
}

QRectF DictationHUDView::cardRect() const {
  return {QPointF(HUDStyle::kPanelMargin, HUDStyle::kPanelMargin), cardSize(int(lines_.size()))};
}

// Top and width stay fixed, so the card grows downwards: from 50 towards 82 it is 66 high at
// progress 0.5.
QRectF DictationHUDView::animatedCardRect() const {
  QRectF card = cardRect();
  if (progress_ < 1) card.setHeight(fromHeight_ + (card.height() - fromHeight_) * progress_);
  return card;
}

QList<DictationHUDView::DrawnLine> DictationHUDView::drawnLines() const {
  QList<DrawnLine> out;
  if (processing_) return out;
  const QRectF card = cardRect();
  const qreal left = card.left() + S::kPaddingX;
  const qreal width = card.width() - 2 * S::kPaddingX;
  const qreal top = card.top() + S::kBaseHeight + S::kLinesTopPadding;
  const bool moving = progress_ < 1;
  const QStringList shown = shownLines();
  for (int i = 0; i < shown.size(); ++i) {
    DrawnLine line{shown[i], QRectF(left, top + i * S::kLineHeight, width, S::kLineHeight), lineOpacity(i, int(shown.size()))};
    // A line at a new place comes up from below while it fades in.
    if (moving && i >= fromShown_.size()) {
      // With one line before and two now, the second is 18 below its place at progress 0.25, with
      // a quarter of its opacity. Places are compared, not texts: a line at a place that was
      // filled before changes its text at once.
      line.rect.translate(0, (1 - progress_) * S::kLineHeight);
      line.opacity *= progress_;
    }
    out << line;
  }
  // A place that is gone lets its line leave upwards while it fades out.
  for (int i = int(shown.size()); moving && i < fromShown_.size(); ++i) {
    // The fade counts from the old bottom line, so a leaving line starts at the opacity it had in
    // the old layout.
    DrawnLine line{fromShown_[i], QRectF(left, top + i * S::kLineHeight, width, S::kLineHeight),
                   lineOpacity(i, int(fromShown_.size()))};
    line.rect.translate(0, -progress_ * S::kLineHeight);
    line.opacity *= 1 - progress_;
    out << line;
  }
  return out;
}

void DictationHUDView::setState(double elapsedSeconds, bool processing, const QStringList& lines) {
  const bool changed = processing != processing_ || lines != lines_;
  const int countBefore = std::min(int(lines_.size()), S::kMaxLines);
  const int countAfter = std::min(int(lines.size()), S::kMaxLines);
  // Capped counts are compared, so going from three to four lines moves nothing. The old height
  // and lines have to be read before progress_ is reset and lines_ replaced; otherwise the card
  // would jump.
  if (countBefore != countAfter) {
    // From wherever the card is now, also in the middle of a move.
    fromHeight_ = animatedCardRect().height();
    fromShown_ = shownLines();
    progress_ = 0;
    layout_.start(0, 1, kLayoutAnimation, QEasingCurve::InOutQuad,
                  [this](double value) {
                    progress_ = value;
                    update();
                    if (onLayoutFrame) onLayoutFrame();
                  },
                  [this] {
                    fromShown_.clear();
                    if (onLayoutDone) onLayoutDone();
                  });
  }
  elapsed_ = elapsedSeconds;
  processing_ = processing;
  lines_ = lines;
  clock_->setElapsedTime(elapsedSeconds);
  clock_->setVisible(!processing);
  stop_->setVisible(!processing);
  runSpinner(processing);
  placeControls();
  if (changed) update();
}

void DictationHUDView::runSpinner(bool run) {
  if (!run) {
    spinner_.cancel();
    return;
  }
  // setState comes here at each update; restarting a running timer would put off its next frame.
  if (spinner_.isActive()) return;
  spinner_ = timing::Clock::current().repeating(HUDStyle::kSpinnerFrame, [this] {
    spinnerStep_ = (spinnerStep_ + 1) % HUDSpinner::kSteps;
    if (isVisible()) update();
  });
}

void DictationHUDView::placeControls() {
  // The settled card serves here even during a move, because the controls use just its top and
  // sides, which do not animate.
  const QRectF card = cardRect();
  const qreal rowCentre = card.top() + S::kBaseHeight / 2;
  clock_->resize(clock_->sizeHint());
  clock_->move(QPointF(card.left() + S::kPaddingX, rowCentre - clock_->height() / 2.0).toPoint());
  stop_->move(QPointF(card.right() - S::kPaddingX - S::kStopSize, rowCentre - S::kStopSize / 2).toPoint());
}

void DictationHUDView::resizeEvent(QResizeEvent* event) {
  placeControls();
  QWidget::resizeEvent(event);
}

void DictationHUDView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF card = animatedCardRect();
  HUDContainerStyle::paint(p, card);
  const qreal innerLeft = card.left() + S::kPaddingX;
  const qreal innerWidth = card.width() - 2 * S::kPaddingX;

  if (processing_) {
    const QRectF row(innerLeft, card.top(), innerWidth, S::kBaseHeight);
    p.setFont(HUDStyle::font(S::kTextFontSize, QFont::Medium));
    p.setPen(HUDStyle::titleColor());
    p.drawText(row, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Processing..."));
    // The centre of the hidden stop control, so the spinner takes its place.
    const QPointF centre(card.right() - S::kPaddingX - S::kStopSize / 2, card.top() + S::kBaseHeight / 2);
    HUDSpinner::paint(p, centre, S::kStopSize * HUDStyle::kSpinnerScale, spinnerStep_);
    return;
  }

  const QFont lineFont = HUDStyle::font(S::kTextFontSize, QFont::Normal);
  const QFontMetricsF metrics(lineFont);
  p.setFont(lineFont);
  // Lines moving in or out show only inside the card.
  p.setClipRect(card);
  for (const DrawnLine& line : drawnLines()) {
    QColor colour = HUDStyle::titleColor();
    colour.setAlphaF(float(line.opacity));
    p.setPen(colour);
    // The layout counts graphemes, not pixels, so a wide line or an over-long single word can
    // still exceed the width and is then cut with an ellipsis.
    p.drawText(line.rect, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(line.text, Qt::ElideRight, line.rect.width()));
  }
}

}  // namespace runner
