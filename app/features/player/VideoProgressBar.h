#pragma once

#include <QWidget>

#include <optional>

namespace app {

class MediaPlayerState;

// The video form's progress bar, a band 12 high: track, buffered part,
// played part and thumb. A click seeks the video controller at once (the
// thumb jumps there first); a drag only previews, and seeks when it ends.
// Acts on the video controller only. Thread: UI.
class VideoProgressBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 12;

  explicit VideoProgressBar(MediaPlayerState& state, QWidget* parent = nullptr);

  // The target of a pointer at x on a bar of width w: duration × x / w with x
  // clamped to the bar; none for a bar of width 0.
  static std::optional<qint64> targetFor(double x, double width, qint64 durationMs);
  // position / duration in whole ms, 0 under 1 ms of duration, clamped to 1.
  static double fraction(qint64 positionMs, qint64 durationMs);
  double playedFraction() const;
  double bufferedFraction() const;
  bool isHovered() const { return hovered_; }
  // Repaints only when the drawn track or thumb moved by a pixel or more.
  void refresh();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  bool controllerReady() const;
  void seekTo(qint64 target);

  MediaPlayerState& state_;
  bool pressed_ = false;
  bool dragging_ = false;
  double pressX_ = 0;
  bool hovered_ = false;
  QPoint painted_{-1, -1};  // thumb and buffered end, in half pixels
};

}  // namespace app
