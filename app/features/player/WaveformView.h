#pragma once

#include <QWidget>

namespace app {

class MediaPlayerState;

// The audio form's 40 bars, full strength up to the played fraction. A click
// or a horizontal drag seeks to that share of the duration through the
// player's seek (the audio player or the video controller alike).
class WaveformView : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 56;

  explicit WaveformView(MediaPlayerState& state, QWidget* parent = nullptr);

  // The share of the width at x, clamped to 0..1 (0 for a width of 0).
  static double fractionAt(double x, double width);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void seekAt(double x);

  MediaPlayerState& state_;
  bool pressed_ = false;
};

}  // namespace app
