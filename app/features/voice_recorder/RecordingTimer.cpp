/*
 * Shows the recording time as minutes and seconds with a PAUSED line under it. The widget counts
 * nothing itself: setState passes in the seconds and the paused flag, and the labels hold what
 * text() and showsPaused() read back. Fonts and colours are set again at each theme change.
 */
#include "features/voice_recorder/RecordingTimer.h"

#include "features/voice_recorder/VoiceRecorderMetrics.h"
#include "theme.h"
#include "widgets/ThemeController.h"

#include <QLabel>
#include <QVBoxLayout>

namespace app {

QString RecordingTimer::format(int elapsedSeconds) {
  // Negative time shows as 00:00. Minutes are not split into hours: 125 gives 02:05 and 3725 gives
  // 62:05.
  elapsedSeconds = std::max(0, elapsedSeconds);
  return QStringLiteral("%1:%2")
      .arg(elapsedSeconds / 60, 2, 10, QLatin1Char('0'))
      .arg(elapsedSeconds % 60, 2, 10, QLatin1Char('0'));
}

RecordingTimer::RecordingTimer(QWidget* parent)
    : QWidget(parent), clock_(new QLabel(format(0), this)), paused_(new QLabel(QStringLiteral("PAUSED"), this)) {
  setObjectName(QStringLiteral("recordingTimer"));
  clock_->setObjectName(QStringLiteral("recordingTimerClock"));
  paused_->setObjectName(QStringLiteral("recordingTimerPaused"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(VoiceRecorderMetrics::RecordingTimer::pausedGap);
  for (QLabel* label : {clock_, paused_}) {
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
  }
  paused_->hide();
  connect(&ThemeController::instance(), &ThemeController::changed, this, &RecordingTimer::applyTheme);
  // The signal reports only later changes, so the first theme is applied here.
  applyTheme();
}

void RecordingTimer::setState(int elapsedSeconds, bool paused) {
  clock_->setText(format(elapsedSeconds));
  paused_->setVisible(paused);
}

QString RecordingTimer::text() const { return clock_->text(); }

// isHidden() asks about the label alone; isVisible() would also be false whenever the window is
// not shown.
bool RecordingTimer::showsPaused() const { return !paused_->isHidden(); }

void RecordingTimer::applyTheme() {
  const Theme::Colors& c = ThemeController::current().colors;
  clock_->setFont(Theme::font(VoiceRecorderMetrics::RecordingTimer::clockSize, QFont::Light));
  paused_->setFont(Theme::font(VoiceRecorderMetrics::RecordingTimer::pausedSize, QFont::DemiBold));
  QPalette clock = clock_->palette();
  clock.setColor(QPalette::WindowText, c.sheetText);
  clock_->setPalette(clock);
  QPalette paused = paused_->palette();
  paused.setColor(QPalette::WindowText, c.timerPaused);
  paused_->setPalette(paused);
}

}  // namespace app
