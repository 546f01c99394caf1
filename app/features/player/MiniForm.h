#pragma once

#include <QWidget>

#include <optional>

class QLabel;

namespace app {

class ErrorHandlingNetworkImage;
class MediaPlayerState;
class PlayerButton;
class ProgressRing;

// The collapsed player: skip back, play (a spinner until a duration is
// known) and skip forward in the middle, the close button on the left, the
// video preview on the right (not for audio files), the time row and the
// progress line, which seeks on a click or drag. Thread: UI.
class MiniForm : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPreviewHeight = 40;

  explicit MiniForm(MediaPlayerState& state, QWidget* parent = nullptr);

  void refresh();
  // 40 × width / height clamped to 0.5..2.0 of a known picture size, else 40.
  static double previewWidth(std::optional<QSize> pictureSize);
  QRect progressLineRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  class Preview;
  void seekAt(double x);
  std::optional<QSize> knownPictureSize() const;

  MediaPlayerState& state_;
  PlayerButton* closeButton_;
  QWidget* closeSpace_;
  PlayerButton* backButton_;
  PlayerButton* playButton_;
  ProgressRing* spinner_;
  PlayerButton* forwardButton_;
  Preview* preview_;
  QLabel* position_;
  QLabel* duration_;
  bool seeking_ = false;
};

}  // namespace app
