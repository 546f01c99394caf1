#pragma once

#include "features/player/MediaPlayerState.h"
#include "utils/ClockTimer.h"

#include <QDateTime>
#include <QWidget>

#include <memory>

namespace app {

class AudioForm;
class ErrorForm;
class MiniForm;
class SelectedVideoProvider;
class UnsupportedForm;
class VideoForm;

// The view that plays a recording's media: it keeps a MediaPlayerState and
// draws the form that state chooses (video, audio, mini, unsupported or
// error). Around every form lie its gestures: a horizontal swipe of more
// than 50 skips 10 s (a press less than 80 from the window's left edge is
// never tracked: that edge belongs to the window), a vertical drag goes to
// the owner, and in full screen a downward drag leaves it. A tap while the
// video's controls show hides them; while they are hidden a single tap
// shows them and a double tap skips back, toggles play or skips forward by
// zone (3:4:3). Thread: UI.
class MediaPlayer : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kLeftEdge = 80;
  static constexpr int kDoubleTapMs = 300;

  MediaPlayer(MediaPlayerParams params, SelectedVideoProvider* selected = nullptr, QWidget* parent = nullptr);
  ~MediaPlayer() override;

  MediaPlayerState& state() { return *state_; }
  void setParams(MediaPlayerParams params) { state_->setParams(std::move(params)); }
  QWidget* currentForm() const;
  VideoForm* videoForm() const { return video_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  enum class Gesture { none, pending, swipe, vertical, ignored };
  void refresh();
  void onTap(QPointF at);

  std::unique_ptr<MediaPlayerState> state_;
  VideoForm* video_;
  AudioForm* audio_;
  MiniForm* mini_;
  UnsupportedForm* unsupported_;
  ErrorForm* error_;
  Gesture gesture_ = Gesture::none;
  bool swipeAllowed_ = false;
  QPointF pressAt_;
  QPointF lastAt_;
  qint64 lastMoveMs_ = 0;
  double velocity_ = 0;
  bool leftFullScreen_ = false;
  ClockTimer singleTap_;
  int pendingZone_ = -1;
};

}  // namespace app
