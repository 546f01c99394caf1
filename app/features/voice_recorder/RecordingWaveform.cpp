/*
 * Holds the latest level list and the paused flag, and hands both to WaveformPainter at each
 * repaint. The setters only store and schedule a paint with update(), so several calls before the
 * event loop returns cost one repaint. A theme change repaints too, as the colour is read at paint
 * time.
 */
#include "features/voice_recorder/RecordingWaveform.h"

#include "features/voice_recorder/VoiceRecorderMetrics.h"
#include "features/voice_recorder/WaveformPainter.h"
#include "theme.h"
#include "widgets/ThemeController.h"

#include <QPainter>

namespace app {

RecordingWaveform::RecordingWaveform(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("waveform"));
  setFixedHeight(VoiceRecorderMetrics::Waveform::height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(&ThemeController::instance(), &ThemeController::changed, this, qOverload<>(&QWidget::update));
}

void RecordingWaveform::setLevels(const QList<double>& levels) {
  levels_ = levels;
  update();
}

void RecordingWaveform::setPaused(bool paused) {
  if (paused_ == paused) return;
  paused_ = paused;
  update();
}

void RecordingWaveform::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  WaveformPainter::paint(painter, size(), levels_, paused_, ThemeController::current().colors.waveformBar);
}

}  // namespace app
