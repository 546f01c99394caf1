/*
 * Loads one recording at a time, either by creating a video controller or, for an audio URL, by
 * setting flags and leaving playback to a registered seek callback. Each load starts from
 * resetState(); a video then waits for the controller's answer before listeners are attached and
 * playback starts. From there the controller's changes flow into the position notifier, the
 * playing callback and changed(). Answers that arrive after a replacement are recognised by
 * comparing the controller with the held one.
 */
#include "features/player/VideoPlayerManager.h"

#include "features/player/MediaPlayerFactory.h"
#include "features/player/MediaRoute.h"

#include <QMetaObject>

namespace app {

using std::chrono::duration_cast;
using std::chrono::milliseconds;
using std::chrono::seconds;

VideoPlayerManager::VideoPlayerManager(OnControllerInitialized onControllerInitialized,
                                       OnPlayingChanged onPlayingChanged, QObject* parent)
    : QObject(parent),
      onControllerInitialized_(std::move(onControllerInitialized)),
      onPlayingChanged_(std::move(onPlayingChanged)) {}

VideoPlayerManager::~VideoPlayerManager() { dispose(); }

void VideoPlayerManager::notifyLater() {
  // Using this as the context drops the queued call if the manager is destroyed first. Listeners
  // run after the current event and see the finished state, not a step in the middle of a load.
  QMetaObject::invokeMethod(
      this, [this] { emit changed(); }, Qt::QueuedConnection);
}

void VideoPlayerManager::initializeController(const QString& url, const QString&) {
  resetState();
  log_.info(QStringLiteral("🎬 Initializing video player for: %1").arg(url));
  const QUrl parsed(url);
  // An audio load ends here with no controller, and starts collapsed.
  if (isAudioOnlyUrl(parsed)) {
    log_.info(QStringLiteral("🎵 Audio file detected, no video controller is created"));
    isAudioOnly_ = true;
    isPlayerCollapsed_ = true;
    notifyLater();
    return;
  }
  // Stored before initialize() is called, so even an immediate answer passes the identity checks
  // in the callback.
  controller_ = MediaPlayerFactory::current().createVideoController(parsed);
  VideoController* controller = controller_.get();
  QPointer<VideoController> guard(controller);
  QPointer<VideoPlayerManager> self(this);
  controller->initialize([self, guard](std::optional<QString> error) {
    // The answer can outlive both objects; either pointer being null means there is nothing left
    // to update.
    if (!self || !guard) return;
    if (error) {
      self->log_.severe(QStringLiteral("❌ Error initializing video player"), *error);
      // Only while it is still the held controller: a late failure of a
      // replaced one says nothing about the current load.
      if (self->controller_.get() != guard) return;
      self->loadError_ = QStringLiteral("Failed to load media: ") + *error;
      emit self->changed();
      return;
    }
    self->log_.info(QStringLiteral("✅ Video player initialized successfully"));
    // A replaced controller lives on until its deferred deletion, so a non-null guard does not
    // prove it is still the current one.
    if (self->controller_.get() != guard) {
      self->log_.info(QStringLiteral("⚠️ Controller was disposed during initialization, skipping setup"));
      return;
    }
    self->notifyLater();
    if (self->onControllerInitialized_) self->onControllerInitialized_(guard);
    // Attached only after success and ahead of play(), so the changes that playing causes are
    // already heard.
    self->listeners_ << connect(guard, &VideoController::changed, self, &VideoPlayerManager::onControllerUpdated);
    self->listeners_ << connect(guard, &VideoController::changed, self, &VideoPlayerManager::syncPosition);
    guard->play();
    self->log_.info(QStringLiteral("▶️ Video auto-playing after initialization"));
  });
}

void VideoPlayerManager::syncPosition() {
  if (controller_ && controller_->value().initialized) {
    position_.setValue(duration_cast<std::chrono::microseconds>(milliseconds(controller_->value().positionMs)));
  }
}

void VideoPlayerManager::onControllerUpdated() {
  if (!controller_) return;
  const auto& v = controller_->value();
  if (v.completed && !v.playing) {
    log_.info(QStringLiteral("🏁 Video completed — clearing Dynamic Island"));
  } else if (onPlayingChanged_) {
    // Runs for each controller change, position updates included, so the callback must cope with
    // the same value many times in a row.
    onPlayingChanged_(v.playing);
  }
  emit changed();
}

// Audio goes to the registered callback, video to the controller. With neither, such as an audio
// recording whose callback is not registered yet, the request is dropped.
void VideoPlayerManager::seekTo(std::chrono::microseconds position) {
  const auto wholeSeconds = duration_cast<seconds>(position).count();
  if (isAudioOnly_ && audioSeek_) {
    log_.info(QStringLiteral("⏩ Seeking to %1s (audio player)").arg(wholeSeconds));
    audioSeek_(position);
  } else if (controller_) {
    log_.info(QStringLiteral("⏩ Seeking to %1s (video player)").arg(wholeSeconds));
    qint64 target = duration_cast<milliseconds>(position).count();
    // A time link past the end of the clip lands on its end.
    if (const qint64 duration = controller_->value().durationMs; duration > 0) target = qBound<qint64>(0, target, duration);
    controller_->seekTo(target);
    // A seek also starts a paused video.
    if (!controller_->value().playing) controller_->play();
  }
}

void VideoPlayerManager::updatePosition(std::chrono::microseconds position) { position_.setValue(position); }

void VideoPlayerManager::registerAudioSeekCallback(AudioSeek seek) {
  // resetState() clears the callback, so it has to be registered again after each
  // initializeController().
  audioSeek_ = std::move(seek);
  log_.info(QStringLiteral("🔗 Audio seek callback registered"));
}

void VideoPlayerManager::setPlayerCollapsed(bool collapsed) {
  if (!collapsed && isAudioOnly_) return;
  isPlayerCollapsed_ = collapsed;
  notifyLater();
}

void VideoPlayerManager::setFullScreen(bool fullScreen) {
  if (fullScreen == isFullScreen_) return;
  log_.info(QStringLiteral("Changing fullscreen mode to: %1").arg(fullScreen ? "true" : "false"));
  isFullScreen_ = fullScreen;
  emit changed();
}

void VideoPlayerManager::dropController() {
  // Disconnected first, because the old controller stays alive until the event loop deletes it and
  // could still report changes.
  for (const auto& c : listeners_) disconnect(c);
  listeners_.clear();
  if (controller_) {
    // Later: the controller may be the one whose notification got us here.
    controller_.release()->deleteLater();
  }
}

void VideoPlayerManager::resetState() {
  log_.info(QStringLiteral("🔄 Resetting video player state"));
  dropController();
  isAudioOnly_ = false;
  isFullScreen_ = false;
  isPlayerCollapsed_ = false;
  audioSeek_ = nullptr;
  loadError_.reset();
  position_.setValue(std::chrono::microseconds(0));
  notifyLater();
}

// Deletes the controller at once, unlike dropController(), so it must not run inside one of that
// controller's notifications. The flag makes the destructor's call harmless after an explicit one.
void VideoPlayerManager::dispose() {
  if (disposed_) return;
  disposed_ = true;
  for (const auto& c : listeners_) disconnect(c);
  listeners_.clear();
  controller_.reset();
}

}  // namespace app
