/*
 * Stacks five forms over one MediaPlayerState and shows the one the state names. Changes of the
 * state or of the selected recording lead to refresh(), which swaps and updates the forms. Mouse
 * input is handled here for all of them: a press starts undecided, movement turns it into a swipe
 * or a vertical drag, and a release without enough movement is a tap.
 */
#include "features/player/MediaPlayer.h"

#include "features/player/AudioForm.h"
#include "features/player/ErrorForm.h"
#include "features/player/MiniForm.h"
#include "features/player/UnsupportedForm.h"
#include "features/player/VideoForm.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "utils/Clock.h"

#include <QApplication>
#include <QMouseEvent>

namespace app {

using Form = MediaPlayerState::Form;

// The state is made in the initialiser list because each form takes a reference to it.
MediaPlayer::MediaPlayer(MediaPlayerParams params, SelectedVideoProvider* selected, QWidget* parent)
    : QWidget(parent), state_(std::make_unique<MediaPlayerState>(std::move(params), selected)) {
  setObjectName(QStringLiteral("mediaPlayer"));
  video_ = new VideoForm(*state_, this);
  audio_ = new AudioForm(*state_, this);
  mini_ = new MiniForm(*state_, this);
  unsupported_ = new UnsupportedForm(*state_, this);
  error_ = new ErrorForm(*state_, this);
  connect(state_.get(), &MediaPlayerState::changed, this, &MediaPlayer::refresh);
  // The open recording's file and transcript decide the collapse and captions buttons.
  if (selected) connect(selected, &SelectedVideoProvider::changed, this, &MediaPlayer::refresh);
  refresh();
}

// Left to the QWidget destructor, the forms would be deleted only after the member state_ is gone,
// and their references would dangle.
MediaPlayer::~MediaPlayer() {
  // The forms read the state while they go.
  qDeleteAll(findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly));
  state_->dispose();
}

QWidget* MediaPlayer::currentForm() const {
  switch (state_->form()) {
    case Form::video: return video_;
    case Form::audio: return audio_;
    case Form::mini: return mini_;
    case Form::unsupported: return unsupported_;
    case Form::error: return error_;
  }
  // Reached only by a value outside the enum.
  return video_;
}

// Only the shown form is refreshed. A hidden one may hold old content, which is brought up to date
// when it is next chosen.
void MediaPlayer::refresh() {
  QWidget* shown = currentForm();
  for (QWidget* form : {static_cast<QWidget*>(video_), static_cast<QWidget*>(audio_), static_cast<QWidget*>(mini_),
                        static_cast<QWidget*>(unsupported_), static_cast<QWidget*>(error_)}) {
    form->setVisible(form == shown);
  }
  if (shown == video_) video_->refresh();
  if (shown == audio_) audio_->refresh();
  if (shown == mini_) mini_->refresh();
  if (shown == unsupported_) unsupported_->refresh();
  if (shown == error_) error_->refresh();
}

// Hidden forms are resized as well, so switching to one needs no further layout.
void MediaPlayer::resizeEvent(QResizeEvent*) {
  for (QWidget* form : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) form->setGeometry(rect());
}

void MediaPlayer::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  gesture_ = Gesture::pending;
  pressAt_ = lastAt_ = event->position();
  lastMoveMs_ = Clock::current().now().toMSecsSinceEpoch();
  velocity_ = 0;
  leftFullScreen_ = false;
  // The window's left edge is its own (the back-swipe of the shell).
  swipeAllowed_ = mapTo(window(), event->position().toPoint()).x() >= kLeftEdge;
  event->accept();
}

// The direction is decided once per press and then kept until release. With a drag distance of 10,
// a move of (12, 5) is a swipe, while (5, 12) and an even (12, 12) are vertical.
void MediaPlayer::mouseMoveEvent(QMouseEvent* event) {
  if (gesture_ == Gesture::none || gesture_ == Gesture::ignored) return;
  const QPointF at = event->position();
  if (gesture_ == Gesture::pending) {
    const QPointF d = at - pressAt_;
    if (qMax(qAbs(d.x()), qAbs(d.y())) < QApplication::startDragDistance()) return;
    if (qAbs(d.x()) > qAbs(d.y())) {
      // A sideways drag from the window's left edge is ignored until release, so it does not end
      // as a tap either.
      gesture_ = swipeAllowed_ ? Gesture::swipe : Gesture::ignored;
      if (gesture_ == Gesture::swipe) state_->swipeStarted(pressAt_.x());
    } else {
      gesture_ = Gesture::vertical;
      // The first step counts from the press, so the distance spent on finding the direction is
      // not lost.
      lastAt_ = pressAt_;
    }
  }
  if (gesture_ == Gesture::swipe) {
    state_->swipeUpdated(at.x());
  } else if (gesture_ == Gesture::vertical) {
    const double dy = at.y() - lastAt_.y();
    const qint64 now = Clock::current().now().toMSecsSinceEpoch();
    // Pixels per second: 6 pixels in 12 ms give 500. Moves within the same millisecond keep the
    // earlier velocity, which avoids dividing by zero.
    if (now > lastMoveMs_) velocity_ = dy * 1000.0 / double(now - lastMoveMs_);
    lastMoveMs_ = now;
    lastAt_ = at;
    const auto& params = state_->params();
    if (!params.isFullScreen) {
      callOwner(params.onVerticalDragUpdate, dy);
    } else if (dy > 0 && !leftFullScreen_ &&
               (state_->form() == Form::video || state_->form() == Form::unsupported)) {
      // Set before the toggle, so further downward moves of the same press cannot toggle full
      // screen again.
      leftFullScreen_ = true;
      state_->toggleFullScreen();
    }
  }
}

void MediaPlayer::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const Gesture gesture = gesture_;
  // Cleared before any callback runs, so the press is already over for code called from here.
  gesture_ = Gesture::none;
  switch (gesture) {
    case Gesture::swipe: state_->swipeEnded(); break;
    case Gesture::vertical:
      if (!state_->params().isFullScreen) callOwner(state_->params().onVerticalDragEnd, velocity_);
      break;
    case Gesture::pending: onTap(event->position()); break;
    default: break;
  }
}

// Taps count only on the video form. Visible controls hide at once; with hidden controls the first
// tap waits, since a second one in the same zone means skip back, play or pause, or skip forward.
void MediaPlayer::onTap(QPointF at) {
  if (state_->form() != Form::video) return;
  if (state_->controlsVisible()) {
    state_->toggleControlsVisibility();
    return;
  }
  const int zone = VideoForm::tapZoneAt(at.x(), width());
  if (singleTap_.isActive() && zone == pendingZone_) {
    // Without this the waiting single tap would also toggle the controls after the double tap.
    singleTap_.cancel();
    pendingZone_ = -1;
    if (zone == 0) state_->skipBackward();
    if (zone == 1) state_->togglePlayPause();
    if (zone == 2) state_->skipForward();
    return;
  }
  // A tap in another zone does not complete a double tap; it starts a new wait for its own zone.
  pendingZone_ = zone;
  singleTap_ = Clock::current().singleShot(std::chrono::milliseconds(kDoubleTapMs), [this] {
    pendingZone_ = -1;
    state_->toggleControlsVisibility();
  });
}

}  // namespace app
