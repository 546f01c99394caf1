#pragma once

#include <QList>
#include <QWidget>

namespace app {

// The waveform's area: full width, 80 points high, redrawn on each level
// list. Painting is WaveformPainter's. UI thread only.
class RecordingWaveform : public QWidget {
  Q_OBJECT
 public:
  explicit RecordingWaveform(QWidget* parent = nullptr);

  void setLevels(const QList<double>& levels);
  void setPaused(bool paused);
  const QList<double>& levels() const { return levels_; }
  bool isPaused() const { return paused_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QList<double> levels_;
  bool paused_ = false;
};

}  // namespace app
