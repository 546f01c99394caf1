#pragma once

#include "features/player/VideoController.h"
#include "widgets/AnimationController.h"

#include <QPointer>
#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;

namespace app {

class ErrorHandlingNetworkImage;
class HighlightedCaption;
class MediaPlayerState;
class PlayerButton;
class ProgressRing;
class SkipIndicator;
class VideoController;
class VideoProgressBar;

// The video form: the picture (painted from the controller's frames) or the
// poster, the caption, the controls faded in and out over 300 ms (top bar,
// centre play button or spinner, bottom bar with the progress bar), and the
// skip indicator. The pointer over it keeps the controls up. Taps and swipes
// are the media player's (MediaPlayer). Thread: UI.
class VideoForm : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kFadeMs = 300;

  explicit VideoForm(MediaPlayerState& state, QWidget* parent = nullptr);

  void refresh();
  // The zone of a tap at x in a form `width` wide: 0 left, 1 middle, 2 right (3:4:3).
  static int tapZoneAt(double x, double width);
  // The caption box's rect: centred near the bottom, above the bottom bar
  // while the controls show.
  QRect captionRect() const;
  qreal controlsOpacity() const;
  bool showsPicture() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void layoutChildren();
  void followFrames();

  MediaPlayerState& state_;
  ErrorHandlingNetworkImage* poster_;
  HighlightedCaption* caption_;
  QWidget* controls_;
  QGraphicsOpacityEffect* fade_;
  AnimationController fadeAnimation_{kFadeMs};
  bool shownControls_ = true;
  bool shownPicture_ = false;
  PlayerButton* playButton_;
  QWidget* spinnerBacking_;
  ProgressRing* spinner_;
  AnimationController hoverAnimation_{150};
  PlayerButton* closeButton_;
  PlayerButton* collapseButton_;
  QWidget* bottomBar_;
  QLabel* positionLabel_;
  VideoProgressBar* progress_;
  QLabel* durationLabel_;
  PlayerButton* captionsButton_;
  PlayerButton* fullScreenButton_;
  SkipIndicator* skipIndicator_;
  QPointer<VideoController> watched_;
  QMetaObject::Connection frames_;
};

}  // namespace app
