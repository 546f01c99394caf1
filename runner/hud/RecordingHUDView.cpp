/*
 * Shows a recording's state on a small card and adapts its child controls to that state. setState
 * stores the elapsed time, the processing flag and the upload state; middleItem and rightItem then
 * derive what the centre and right slots hold. Both applyControls, which shows and hides the child
 * widgets, and the paint methods ask those two, so widgets and painting agree on each slot. The
 * clock and the buttons are child widgets, while status texts, ring, spinner and marks are painted
 * here. Hovering drives one opacity that fades the buttons and decides how much width the middle
 * text gets.
 */
#include "runner/hud/RecordingHUDView.h"

#include "runner/hud/HUDContainerStyle.h"
#include "runner/hud/HUDControlButton.h"
#include "runner/hud/HUDIcons.h"
#include "runner/hud/HUDSpinner.h"
#include "runner/hud/HUDStopButton.h"
#include "runner/hud/HUDStyle.h"
#include "runner/hud/HUDTimerDisplay.h"
#include "timing/Clock.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <cmath>

namespace runner {

namespace S = HUDStyle::recording;

RecordingHUDView::RecordingHUDView(QWidget* parent)
    : QWidget(parent),
      clock_(new HUDTimerDisplay(S::kClockFontSize, this)),
      close_(new HUDControlButton(HUDControlButton::ButtonType::close, S::kControlSize, this)),
      minimize_(new HUDControlButton(HUDControlButton::ButtonType::minimize, S::kControlSize, this)),
      stop_(new HUDStopButton(S::kStopSize, this)),
      closeFade_(new QGraphicsOpacityEffect(close_)),
      minimizeFade_(new QGraphicsOpacityEffect(minimize_)),
      stopFade_(new QGraphicsOpacityEffect(stop_)) {
  setObjectName(QStringLiteral("recordingHUDView"));
  close_->setObjectName(QStringLiteral("recordingCloseButton"));
  minimize_->setObjectName(QStringLiteral("recordingMinimizeButton"));
  stop_->setObjectName(QStringLiteral("recordingStopButton"));
  setAttribute(Qt::WA_Hover);
  // A widget takes ownership of its effect, and an effect serves one widget at a time. That is why
  // there are three effects, which applyControls keeps at the same opacity.
  close_->setGraphicsEffect(closeFade_);
  minimize_->setGraphicsEffect(minimizeFade_);
  stop_->setGraphicsEffect(stopFade_);
  // The callbacks are looked up at the press, so the owner may set or replace them after
  // construction; an unset one makes the press do nothing.
  close_->setAction([this] {
    if (onClose) onClose();
  });
  minimize_->setAction([this] {
    if (onMinimize) onMinimize();
  });
  stop_->setAction([this] {
    if (onStop) onStop();
  });
  // The children are not placed here. Qt delivers a resize event before the first show, and
  // setState places them as well.
  resize(QSizeF(S::kPanelWidth, S::kPanelHeight).toSize());
  // controlsOpacity_ starts at 0, so the three buttons start hidden until the pointer enters.
  applyControls();
}

RecordingHUDView::~RecordingHUDView() = default;

QRectF RecordingHUDView::cardRect() const {
  return {HUDStyle::kPanelMargin, HUDStyle::kPanelMargin, S::kCardWidth, S::kCardHeight};
}

// The upload state outranks the processing flag: uploading with processing_ set still gives
// Middle::uploading. Only an idle upload lets the flag choose between processing and clock.
RecordingHUDView::Middle RecordingHUDView::middleItem() const {
  switch (upload_.kind) {
    case HUDUploadState::Kind::uploading:
      return Middle::uploading;
    case HUDUploadState::Kind::completed:
      return Middle::completed;
    case HUDUploadState::Kind::failed:
      return Middle::failed;
    case HUDUploadState::Kind::finishing:
      return Middle::processing;
    case HUDUploadState::Kind::idle:
      break;
  }
  return processing_ ? Middle::processing : Middle::clock;
}

// Builds on middleItem, so the right slot cannot contradict the middle one. Finishing arrives here
// as Middle::processing and keeps the ring as long as the upload state still carries a fraction.
RecordingHUDView::Right RecordingHUDView::rightItem() const {
  switch (middleItem()) {
    case Middle::clock:
      return Right::stop;
    case Middle::processing:
    case Middle::uploading:
      // A fraction only once there is one to show.
      return upload_.progress ? Right::ring : Right::spinner;
    case Middle::completed:
      return Right::completedMark;
    case Middle::failed:
      return Right::failedMark;
  }
  // Each enumerator returns inside the switch; this line only gives the function a value for
  // anything outside the enum.
  return Right::stop;
}

// Concerns close and minimise only; the stop button follows rightItem. After a failed upload with
// processing_ off, for instance, hovering brings out these two but no stop button.
bool RecordingHUDView::hasControls() const {
  return !processing_ && upload_.kind != HUDUploadState::Kind::uploading &&
         upload_.kind != HUDUploadState::Kind::finishing;
}

QString RecordingHUDView::percentText() const {
  if (!upload_.progress) return {};
  // The size is checked before the cast, since converting NaN, infinity or a value beyond qint64
  // is undefined; 1e12 lies well inside its range. The cast drops the decimals, so 0.29, which
  // multiplies to just under 29, reads "28%", and 1.2 reads "120%" although the ring stops at a
  // full circle.
  const double percent = *upload_.progress * 100;
  // The engine sends finite fractions; anything else reads as nothing done.
  const qint64 whole = std::isfinite(percent) && std::abs(percent) < 1e12 ? qint64(percent) : 0;
  return QString::number(whole) + QLatin1Char('%');
}

// Steps over whole graphemes, so a combined character or an emoji made of several code units is
// not split. With a limit of 3, "Hello" stops at position 3 and becomes "Hel...", the dots coming
// on top of the limit; "ab" runs out of boundaries and is returned whole.
QString RecordingHUDView::shortened(const QString& text, int graphemes) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  for (int i = 0; i < graphemes; ++i) {
    if (finder.toNextBoundary() == -1) return text;
  }
  // A text of exactly the limit ends with the position at its size and comes back without dots.
  const qsizetype cut = finder.position();
  return cut >= text.size() ? text : text.left(cut) + QStringLiteral("...");
}

QString RecordingHUDView::failureDetail() const { return shortened(upload_.message, S::kMessageGraphemes); }

// Infinity and NaN count as 0 rather than as a full circle. The test is needed because std::clamp
// would let NaN through to the integer conversion in paintRight.
double RecordingHUDView::ringFraction() const {
  const double fraction = upload_.progress.value_or(0.0);
  return std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
}

void RecordingHUDView::setState(double elapsedSeconds, bool processing, const HUDUploadState& upload) {
  elapsed_ = elapsedSeconds;
  processing_ = processing;
  upload_ = upload;
  clock_->setElapsedTime(elapsedSeconds);
  // The new state must be stored before this point, because rightItem reads it. The timer runs
  // only while the spinner is the right item.
  if (rightItem() == Right::spinner) {
    // A running timer is left alone: restarting it on each setState would put off the next frame,
    // and frequent updates could hold the spinner still.
    if (!spinner_.isActive()) {
      spinner_ = timing::Clock::current().repeating(HUDStyle::kSpinnerFrame, [this] {
        // The step wraps within 0 to kSteps - 1. It keeps counting while the view is hidden, where
        // only the repaint is skipped.
        spinnerStep_ = (spinnerStep_ + 1) % HUDSpinner::kSteps;
        if (isVisible()) update();
      });
    }
  } else {
    // Also reached when no timer was ever started. spinnerStep_ is kept, so a later spinner
    // carries on from the step where this one stopped.
    spinner_.cancel();
  }
  applyControls();
  // Comes after the clock has its new time, so that a changed size hint recentres it.
  placeControls();
  update();
}

void RecordingHUDView::setHovering(bool hovering) {
  if (hovering == hovering_) return;
  hovering_ = hovering;
  // Starts from the current opacity, not from the far end, so a pointer leaving at 0.4 fades from
  // 0.4 to 0 without a jump.
  hoverFade_.start(controlsOpacity_, hovering ? 1.0 : 0.0, S::kControlsFade, QEasingCurve::InOutQuad, [this](double v) {
    controlsOpacity_ = v;
    applyControls();
    // The buttons fade through their effects; this repaint is for the middle text, whose left edge
    // moves when the opacity leaves or reaches 0.
    update();
  });
}

void RecordingHUDView::applyControls() {
  // At opacity 0 the buttons are really hidden, not just transparent, so they take no clicks. The
  // clock does not fade and follows the state alone.
  const bool shown = controlsOpacity_ > 0;
  clock_->setVisible(middleItem() == Middle::clock);
  close_->setVisible(hasControls() && shown);
  minimize_->setVisible(hasControls() && shown);
  stop_->setVisible(rightItem() == Right::stop && shown);
  for (auto* fade : {closeFade_, minimizeFade_, stopFade_}) fade->setOpacity(controlsOpacity_);
}

void RecordingHUDView::placeControls() {
  const QRectF card = cardRect();
  const qreal centre = card.center().y();
  const qreal left = card.left() + S::kPaddingX;
  close_->move(QPointF(left, centre - S::kControlSize / 2).toPoint());
  minimize_->move(QPointF(left + S::kControlSize + S::kControlSpacing, centre - S::kControlSize / 2).toPoint());
  stop_->move(QPointF(card.right() - S::kPaddingX - S::kStopSize, centre - S::kStopSize / 2).toPoint());
  // The size has to be set before the move, which centres the clock by its own width and height.
  clock_->resize(clock_->sizeHint());
  clock_->move(QPointF(card.center().x() - clock_->width() / 2.0, centre - clock_->height() / 2.0).toPoint());
}

void RecordingHUDView::resizeEvent(QResizeEvent* event) {
  placeControls();
  QWidget::resizeEvent(event);
}

void RecordingHUDView::enterEvent(QEnterEvent* event) {
  setHovering(true);
  QWidget::enterEvent(event);
}

void RecordingHUDView::leaveEvent(QEvent* event) {
  setHovering(false);
  QWidget::leaveEvent(event);
}

void RecordingHUDView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  const QRectF card = cardRect();
  HUDContainerStyle::paint(p, card);
  // The same square that placeControls gives the stop button, so a mark, ring or spinner takes
  // exactly its place. Change both together.
  const QRectF right(card.right() - S::kPaddingX - S::kStopSize, card.center().y() - S::kStopSize / 2, S::kStopSize,
                     S::kStopSize);
  // The controls take their room only while they show: "Upload Complete" fits beside the mark alone.
  const bool controlsShown = hasControls() && controlsOpacity_ > 0;
  // Painted text is centred between this edge and the right slot, so it shifts when the controls
  // appear. The clock widget stays centred on the card.
  const qreal leftEdge = card.left() + S::kPaddingX + (controlsShown ? 2 * S::kControlSize + S::kControlSpacing : 0);
  paintMiddle(p, QRectF(leftEdge, card.top(), right.left() - leftEdge, card.height()));
  paintRight(p, right);
}

void RecordingHUDView::paintMiddle(QPainter& p, const QRectF& box) {
  // Centres two lines as one block. With line heights of 14 and 12 around a centre of 25, the
  // first starts at 25 - 13 = 12 and the second at 26. An icon and its gap of 4 count towards the
  // top line's width, so icon and title are centred together.
  const auto twoLines = [&](const QString& top, const QFont& topFont, const QColor& topColour, const QString& bottom,
                            const QFont& bottomFont, const QColor& bottomColour, const QString& icon = {}) {
    const QFontMetricsF topMetrics(topFont), bottomMetrics(bottomFont);
    const qreal height = topMetrics.height() + bottomMetrics.height();
    qreal y = box.center().y() - height / 2;
    qreal iconSide = icon.isEmpty() ? 0 : S::kControlSize * 0.75;
    const qreal topWidth = topMetrics.horizontalAdvance(top) + (iconSide > 0 ? iconSide + 4 : 0);
    qreal x = box.center().x() - topWidth / 2;
    if (!icon.isEmpty()) {
      HUDIcons::paint(p, icon, QRectF(x, y + (topMetrics.height() - iconSide) / 2, iconSide, iconSide));
      x += iconSide + 4;
    }
    p.setFont(topFont);
    p.setPen(topColour);
    p.drawText(QRectF(x, y, topWidth, topMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, top);
    y += topMetrics.height();
    p.setFont(bottomFont);
    p.setPen(bottomColour);
    p.drawText(QRectF(box.left(), y, box.width(), bottomMetrics.height()), Qt::AlignHCenter | Qt::AlignVCenter,
               bottomMetrics.elidedText(bottom, Qt::ElideRight, box.width()));
  };
  switch (middleItem()) {
    case Middle::clock:
      return;  // the clock widget
    case Middle::processing:
    case Middle::uploading: {
      const QString title =
          middleItem() == Middle::processing ? QStringLiteral("Processing...") : QStringLiteral("Uploading...");
      // Without a fraction there is no second line and the title stands alone, larger or smaller
      // as kStatusFontSize says; rightItem tests the same field to choose between spinner and
      // ring.
      if (!upload_.progress) {
        p.setFont(HUDStyle::font(S::kStatusFontSize, QFont::Medium));
        p.setPen(HUDStyle::titleColor());
        p.drawText(box, Qt::AlignCenter, title);
        return;
      }
      twoLines(title, HUDStyle::font(S::kSmallFontSize, QFont::Medium), HUDStyle::titleColor(), percentText(),
               HUDStyle::font(S::kSmallFontSize, QFont::Normal), HUDStyle::secondaryTextColor());
      return;
    }
    case Middle::completed: {
      // The mark is the right-hand item's: once is enough.
      const QFont font = HUDStyle::font(S::kCompleteFontSize, QFont::Medium);
      p.setFont(font);
      p.setPen(HUDStyle::titleColor());
      p.drawText(box, Qt::AlignCenter,
                 QFontMetricsF(font).elidedText(QStringLiteral("Upload Complete"), Qt::ElideRight, box.width()));
      return;
    }
    case Middle::failed:
      twoLines(QStringLiteral("Upload Failed"), HUDStyle::font(S::kSmallFontSize, QFont::Medium), HUDStyle::titleColor(),
               failureDetail(), HUDStyle::font(S::kMessageFontSize, QFont::Normal), HUDStyle::secondaryTextColor(),
               HUDIcons::kWarningTriangle);
      return;
  }
}

void RecordingHUDView::paintRight(QPainter& p, const QRectF& box) {
  switch (rightItem()) {
    case Right::stop:
      return;  // the stop control
    case Right::spinner: {
      HUDSpinner::paint(p, box.center(), S::kStopSize * HUDStyle::kSpinnerScale, spinnerStep_);
      return;
    }
    case Right::ring: {
      // A pen is centred on its path, so half the stroke falls outside the ellipse. A slot of 32
      // with a ring of 28 and a stroke of 3 would give an inset of 1.5 + 2 = 3.5: a path 25 wide
      // whose outer edge measures 28.
      const qreal inset = S::kRingWidth / 2 + (S::kStopSize - S::kRingSize) / 2;
      const QRectF ring = box.adjusted(inset, inset, -inset, -inset);
      QColor track = HUDStyle::progressBackgroundColor();
      // Multiplies the colour's own alpha instead of replacing it, so a translucent theme colour
      // is thinned further.
      track.setAlphaF(track.alphaF() * float(S::kRingTrackOpacity));
      p.setPen(QPen(track, S::kRingWidth, Qt::SolidLine, Qt::FlatCap));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(ring);
      // drawArc counts in sixteenths of a degree. The start, 90 * 16 = 1440, is the top; a
      // fraction of 0.25 gives a span of 1440, negated to run clockwise. ringFraction keeps the
      // span within one turn, 5760.
      p.setPen(QPen(HUDStyle::progressForegroundColor(), S::kRingWidth, Qt::SolidLine, Qt::RoundCap));
      // From the top, clockwise (Qt's angles run counter-clockwise from three o'clock).
      p.drawArc(ring, 90 * 16, -int(std::round(ringFraction() * 360 * 16)));
      return;
    }
    case Right::completedMark:
    case Right::failedMark: {
      const QRectF mark(box.center().x() - S::kLargeMarkSize / 2, box.center().y() - S::kLargeMarkSize / 2,
                        S::kLargeMarkSize, S::kLargeMarkSize);
      HUDIcons::paint(p, rightItem() == Right::completedMark ? HUDIcons::kCheckmarkCircle : HUDIcons::kWarningTriangle, mark);
      return;
    }
  }
}

}  // namespace runner
