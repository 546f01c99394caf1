#include "runner/hud/DictationHUDPanel.h"

#include "runner/hud/DictationHUDView.h"
#include "runner/hud/HUDFloatingPanel.h"
#include "runner/hud/HUDStyle.h"
#include "runner/support/ScreenSpace.h"
#include "runner/support/RunnerLog.h"
#include "runner/support/RunnerSettings.h"
#include "timing/Clock.h"

#include <cmath>
#include <utility>

namespace runner {

namespace S = HUDStyle::dictation;

DictationHUDPanel::DictationHUDPanel(RunnerSettings& settings)
    : settings_(settings),
      panel_(std::make_unique<HUDFloatingPanel>()),
      view_(new DictationHUDView),
      layout_(S::kLineGraphemes, S::kMaxLines) {
  panel_->setObjectName(QStringLiteral("dictationHUD"));
  panel_->setWindowTitle(QStringLiteral("Dictation"));
  panel_->setContent(view_);
  panel_->resize(DictationHUDView::panelSize(0).toSize());
  view_->onStop = [this] { requestStop(); };
  // The window's shape follows the card as it moves; a shrink waits for its end.
  view_->onLayoutFrame = [this] { panel_->setCardShape(view_->animatedCardRect(), HUDStyle::kContainerRadius); };
  view_->onLayoutDone = [this] { fitHeight(); };
  panel_->onEscape = [this] { requestStop(); };
  panel_->onCloseRequest = [this] {
    stopClock();
    requestStop();
  };
  refresh();
  placeTopRight();
}

DictationHUDPanel::~DictationHUDPanel() = default;

QString DictationHUDPanel::description() const {
  const QRect g = panel_->geometry();
  return QStringLiteral("DictationHUD(%1, %2, %3x%4)").arg(g.x()).arg(g.y()).arg(g.width()).arg(g.height());
}

void DictationHUDPanel::showHUD(bool offsetForRecording) {
  offsetForRecording_ = offsetForRecording;
  QMetaObject::invokeMethod(
      panel_.get(),
      [this] {
        reset();
        placeTopRight();
        panel_->showAnimated(S::kFade, S::kFadeScale, QEasingCurve::InQuad, [this] {
          // A processing state asked for during the fade stands: no clock then.
          if (!processingAskedSinceShow_) startClock();
        });
      },
      Qt::QueuedConnection);
}

void DictationHUDPanel::reset() {
  stopClock();
  processing_ = false;
  processingAskedSinceShow_ = false;
  clockStart_.reset();
  elapsed_ = 0;
  lines_.clear();
  layout_.reset();
  lastFullText_.clear();
  heldTimer_.cancel();
  heldText_.clear();
  refresh();
}

void DictationHUDPanel::hideHUD() {
  stopClock();
  QMetaObject::invokeMethod(
      panel_.get(),
      [this] {
        savePosition();
        panel_->hideAnimated(S::kFade, S::kFadeScale, QEasingCurve::InQuad);
      },
      Qt::QueuedConnection);
}

void DictationHUDPanel::updateProcessingState(bool isProcessing) {
  processing_ = isProcessing;
  if (isProcessing) processingAskedSinceShow_ = true;
  QMetaObject::invokeMethod(
      panel_.get(),
      [this, isProcessing] {
        if (isProcessing) stopClock();
        refresh();
      },
      Qt::QueuedConnection);
}

void DictationHUDPanel::updateTranscriptionText(const QString& text) {
  if (text.isEmpty()) return;
  const QDateTime now = timing::Clock::current().now();
  const qint64 sinceLast = lastTextTime_ ? lastTextTime_->msecsTo(now) : S::kTextThrottle.count();
  if (sinceLast < S::kTextThrottle.count()) {
    // The stream sends a text only when it changed: one dropped here would leave
    // the newest words off the panel until the next one, so the last text of a
    // throttled window is laid out when the window ends.
    heldText_ = text;
    if (!heldTimer_.isActive()) {
      heldTimer_ = timing::Clock::current().singleShot(
          std::chrono::milliseconds(S::kTextThrottle.count() - sinceLast), [this] { takeHeldText(); });
    }
    return;
  }
  heldTimer_.cancel();
  heldText_.clear();
  lastTextTime_ = now;
  QMetaObject::invokeMethod(panel_.get(), [this, text] { layoutText(text); }, Qt::QueuedConnection);
}

void DictationHUDPanel::takeHeldText() {
  const QString text = std::exchange(heldText_, QString());
  if (text.isEmpty()) return;
  lastTextTime_ = timing::Clock::current().now();
  QMetaObject::invokeMethod(panel_.get(), [this, text] { layoutText(text); }, Qt::QueuedConnection);
}

void DictationHUDPanel::layoutText(const QString& text) {
  if (text == lastFullText_) return;
  lastFullText_ = text;
  QStringList lines = layout_.layout(text);
  if (lines == lines_) return;
  lines_ = std::move(lines);
  refresh();
}

void DictationHUDPanel::startClock() {
  stopClock();
  processing_ = false;
  clockStart_ = timing::Clock::current().now();
  elapsed_ = 0;
  refresh();
  tick_ = timing::Clock::current().repeating(S::kTick, [this] { tick(); });
}

void DictationHUDPanel::stopClock() { tick_.cancel(); }

void DictationHUDPanel::tick() {
  if (!clockStart_) return;
  // From the start each time, so late ticks do not add up.
  elapsed_ = double(clockStart_->msecsTo(timing::Clock::current().now())) / 1000.0;
  refresh();
}

void DictationHUDPanel::refresh() {
  ++refreshes_;
  view_->setState(elapsed_, processing_, lines_);
  panel_->setCardShape(view_->animatedCardRect(), HUDStyle::kContainerRadius);
  if (int(lines_.size()) != lastLineCount_) {
    lastLineCount_ = int(lines_.size());
    fitHeight();
  }
}

void DictationHUDPanel::fitHeight() {
  const QSizeF target = DictationHUDView::panelSize(lastLineCount_);
  const QRect g = panel_->geometry();
  if (std::abs(g.height() - target.height()) <= S::kResizeSlack) return;
  // A growing card needs the room at once; a shrinking one keeps it until it has shrunk.
  if (target.height() < g.height() && view_->isAnimatingLayout()) return;
  ++resizes_;
  // The top edge stays; the panel grows or shrinks at its bottom.
  panel_->setGeometry(g.x(), g.y(), g.width(), int(target.height()));
}

void DictationHUDPanel::placeTopRight() {
  const QScreen* screen = mainScreen();
  if (!screen) return;
  const QRect full = screen->geometry();
  const qreal gap = offsetForRecording_ ? S::kTopGapBelowRecording : S::kTopGap;
  const int x = int(full.x() + full.width() - S::kPanelWidth - S::kRightGap);
  const int y = int(full.y() + gap);
  // A panel left tall by the last dictation shrinks to what it now shows.
  panel_->setGeometry(x, y, int(S::kPanelWidth), int(DictationHUDView::panelSize(int(lines_.size())).height()));
}

void DictationHUDPanel::savePosition() {
  const QRectF frame = panel_->frameInScreenSpace();
  settings_.setValue(kPositionKey, pointText(QPointF(frame.x(), frame.y())));
}

void DictationHUDPanel::requestStop() {
  if (onStop) {
    onStop();
    return;
  }
  consoleLine(QStringLiteral("❌ DictationHUD: no window-control channel to send stopDictation"));
}

}  // namespace runner
