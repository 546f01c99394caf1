/*
 * Paints a list of decibel levels as a row of rounded bars centred on the widget's middle line. It
 * starts with a silent frame; setLevels replaces the list and schedules a repaint, as does a theme
 * change.
 */
#include "features/voice_recorder/LevelMeter.h"

#include "features/voice_recorder/AudioService.h"
#include "theme.h"
#include "widgets/ThemeController.h"

#include <QPainter>

#include <algorithm>

namespace app {

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent), levels_(AudioService::silentFrame()) {
  setObjectName(QStringLiteral("recordLevelMeter"));
  setMinimumHeight(Theme::RecordScreen::meterHeight);
  connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

void LevelMeter::setLevels(const QList<double>& levels) {
  levels_ = levels;
  update();
}

double LevelMeter::barFraction(double decibels) {
  const double floor = AudioService::kSilentLevel;
  // Maps the silent level to 0 and full scale to 1: -30 dB gives (-30 + 60) / 60 = 0.5. Values
  // outside are clamped.
  return std::clamp((decibels - floor) / -floor, 0.0, 1.0);
}

QSize LevelMeter::sizeHint() const { return {Theme::RecordScreen::meterMaxWidth, Theme::RecordScreen::meterHeight}; }

void LevelMeter::paintEvent(QPaintEvent*) {
  if (levels_.isEmpty()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const Theme& theme = ThemeController::current();
  const qreal slot = qreal(width()) / levels_.size();
  const qreal bar = std::max<qreal>(1.0, slot * (1.0 - Theme::RecordScreen::barGap));
  const qreal middle = height() / 2.0;
  painter.setPen(Qt::NoPen);
  painter.setBrush(theme.colors.recordRed);
  for (int i = 0; i < levels_.size(); ++i) {
    // Never lower than it is wide, so silence shows as a row of dots.
    const qreal h = std::max(bar, barFraction(levels_[i]) * height());
    painter.drawRoundedRect(QRectF(i * slot + (slot - bar) / 2, middle - h / 2, bar, h), bar / 2, bar / 2);
  }
}

}  // namespace app
