/*
 * Decides what the player shows and drives the audio player or video controller behind it. A load
 * starts in initializeController, which drops the previous player, picks a route from the URL and
 * goes on to initializeAudioPlayer or loadVideo. The players answer later through callbacks and
 * signals, which update the cached play state, position and error and then call notify. Load
 * numbers, superseded() and isDisposed_ keep a late answer from changing a newer load or a
 * disposed object. Where an audio player and a video controller could both be addressed, the audio
 * player comes first.
 */
#include "features/player/MediaPlayerState.h"

#include "features/player/CaptionSlicer.h"
#include "features/player/MediaPlayerFactory.h"
#include "features/player/MediaRoute.h"
#include "features/player/TranscodingService.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "utils/Clock.h"

#include <QMetaObject>
#include <QRandomGenerator>

#include <cmath>

namespace app {
namespace {

using std::chrono::milliseconds;

QString presence(const void* p) { return p ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

MediaPlayerState::MediaPlayerState(MediaPlayerParams params, SelectedVideoProvider* selected, QObject* parent)
    : QObject(parent), params_(std::move(params)), selected_(selected) {
  levelSource_ = MediaPlayerFactory::current().createLevelSource();
  // Random heights give the bars a shape before the first sound levels arrive; onLevels then
  // overwrites them.
  for (int i = 0; i < kBarCount; ++i) barHeights_ << barHeight(i, QRandomGenerator::global()->generateDouble());
  isCollapsed_ = params_.isCollapsed;
  // After the first frame: tell the owner a collapsed start, then read
  // captions. A load that collapses sends its own report.
  QMetaObject::invokeMethod(
      this,
      [this, collapsedAtStart = isCollapsed_] {
        if (isDisposed_) return;
        if (collapsedAtStart) callOwner(params_.onCollapsedChanged, true);
        generateCaptionSlices();
      },
      Qt::QueuedConnection);
  initializeController();
  // Must follow the load, because initializeController clears hasError_ and errorMessage_.
  applyOwnerLoadError();
}

void MediaPlayerState::applyOwnerLoadError() {
  // No owner error changes nothing here: an error already shown stays until a new load or an
  // owner's controller clears it.
  if (!params_.ownerLoadError) return;
  hasError_ = true;
  errorMessage_ = params_.ownerLoadError;
  isLoading_ = false;
  notify();
}

MediaPlayerState::~MediaPlayerState() { dispose(); }

double MediaPlayerState::barHeight(int index, double random) {
  // The mean of the two sines lies in -1..1 and is moved to 0..1, so the height always falls
  // within 8..52. For index 0, s is 0.5 and its power about 0.62: random 0 gives about 28.8,
  // random 1 about 39.
  const double s = ((std::sin(0.3 * index) + std::sin(0.5 * index)) / 2 + 1) / 2;
  return (std::pow(s, 0.7) + 0.3 * random) / 1.3 * 44 + 8;
}

// ---- loading ----

void MediaPlayerState::initializeController() {
  // Comes first so that a conversion for the old URL is given up before this load takes its own
  // number.
  abandonTranscode();
  // Each load gets a fresh number and hands it to its callbacks. An answer whose number no longer
  // equals loadId_ belongs to an older load and is ignored.
  const int loadId = ++loadId_;
  log_.info(QStringLiteral("🎥 Initializing media player for URL: %1").arg(params_.url));
  if (createdOwnController_ && videoController_) {
    log_.info(QStringLiteral("🗑️ Disposing previous self-created controller before reinitializing"));
    disposeOwnController();
  }
  releaseAudioPlayer();
  // The old players are already gone at this point, so an external error also ends playback of the
  // previous media. Nothing new is created while it lasts.
  if (params_.hasExternalError) {
    log_.info(QStringLiteral("⚠️ Skipping controller initialization due to external error"));
    isLoading_ = false;
    notify();
    return;
  }
  // A new load starts clean, so "Try Again" can recover.
  hasError_ = false;
  errorMessage_.reset();
  const QUrl url(params_.url);
  const MediaRoute route = mediaRouteOf(url);
  isAudio_ = route == MediaRoute::audioPlayer;
  // A collapse or expansion made locally is undone by a new load, which goes back to the owner's
  // value and reports the change.
  if (params_.isCollapsed != isCollapsed_) {
    isCollapsed_ = params_.isCollapsed;
    deferCollapsedChanged();
  }
  if (route == MediaRoute::audioPlayer) {
    log_.info(QStringLiteral("📝 Detected audio file, using audio player"));
    if (params_.controller) {
      log_.info(QStringLiteral("🗑️ Clearing existing video controller for audio playback"));
      callOwner(params_.onControllerReady, params_.controller.data());
    }
    detachControllerListener();
    // Needed so that the getters and form decisions no longer read a video controller. The pointer
    // may be the owner's, so it is only let go, not deleted.
    videoController_ = nullptr;
    initializeAudioPlayer();
    notify();
    return;
  }
  isLoading_ = true;
  notify();
  // With the owner's controller playing, a converted copy would go unused:
  // an hour of video is not encoded again for nothing.
  loadVideo(loadId, route == MediaRoute::transcode && !params_.controller);
}

QCoro::Task<> MediaPlayerState::loadVideo(int loadId, bool transcode) {
  // The object can be deleted while the coroutine waits, so after the await no member may be read
  // until self has been checked.
  QPointer<MediaPlayerState> self(this);
  QUrl source(params_.url);
  if (transcode) {
    transcoding_ = params_.url;
    auto transcodeMkvToMp4Call = TranscodingService::instance().transcodeMkvToMp4(params_.url);
    const std::optional<QString> path = co_await transcodeMkvToMp4Call;
    // Outlived by the view or by a newer load: the answer is dropped.
    if (!self || isDisposed_ || loadId != loadId_) co_return;
    // The conversion is finished; clearing the URL stops a later abandonTranscode from giving up a
    // job that no longer runs.
    transcoding_.clear();
    if (!path) {
      hasError_ = true;
      errorMessage_ = QStringLiteral("Failed to transcode MKV file");
      isLoading_ = false;
      notify();
      co_return;
    }
    source = QUrl::fromLocalFile(*path);
  }
  if (!params_.controller) {
    startOwnController(loadId, source);
    log_.info(transcode ? QStringLiteral("📹 Created own controller for MKV file")
                        : QStringLiteral("📹 Created own controller for video file"));
    co_return;
  }
  log_.info(QStringLiteral("♻️ Using existing external controller"));
  // For the same controller the listener stays as it is, and attachControllerListener then does
  // nothing. For another one the old connection must go first, since only one connection is
  // remembered.
  if (videoController_ != params_.controller) detachControllerListener();
  videoController_ = params_.controller;
  attachControllerListener();
  createdOwnController_ = false;
  // A controller that is already initialized may not report that again, so its state is read here.
  // Otherwise isLoading_ stays true.
  if (videoController_->value().initialized) {
    isLoading_ = false;
    isPlaying_ = videoController_->value().playing;
  }
  notify();
}

void MediaPlayerState::startOwnController(int loadId, const QUrl& source) {
  ownController_ = MediaPlayerFactory::current().createVideoController(source);
  videoController_ = ownController_.get();
  createdOwnController_ = true;
  VideoController* controller = ownController_.get();
  QPointer<MediaPlayerState> self(this);
  // The callback may come after the controller was replaced or deleted. The guard turns null on
  // deletion, and comparing it with videoController_ catches a replacement.
  QPointer<VideoController> guard(controller);
  controller->initialize([self, guard, loadId](std::optional<QString> error) {
    if (!self || self->isDisposed_ || !guard || self->videoController_ != guard || loadId != self->loadId_) return;
    if (error) {
      self->log_.severe(QStringLiteral("❌ Failed to initialize controller"), *error);
      self->hasError_ = true;
      self->errorMessage_ = QStringLiteral("Failed to load media: ") + *error;
      self->notify();
      return;
    }
    self->log_.info(QStringLiteral("✅ Controller initialized successfully"));
    self->isLoading_ = false;
    // Set before the listener is attached, so a report that playback has begun counts as no change
    // in onPlayerStateChanged.
    self->isPlaying_ = true;
    self->attachControllerListener();
    callOwner(self->params_.onControllerReady, guard.data());
    guard->play();
    self->hideControls();
    self->log_.info(QStringLiteral("✨ Media player fully initialized and auto-playing"));
    self->notify();
  });
}

void MediaPlayerState::abandonTranscode() {
  // An empty URL means that no conversion is running, so callers may call this freely and loadId_
  // is left alone.
  if (transcoding_.isEmpty()) return;
  ++loadId_;  // its answer is dropped
  TranscodingService::instance().abandon(transcoding_);
  transcoding_.clear();
}

void MediaPlayerState::reload() {
  if (isDisposed_) return;
  hasError_ = false;
  errorMessage_.reset();
  initializeController();
}

void MediaPlayerState::disposeOwnController() {
  // Detached first, so nothing the controller emits while it is being retired reaches this object.
  detachControllerListener();
  if (ownController_) {
    // Quiet at once, its player ended on that player's own thread. Deleted
    // after the current event: it may be the one calling us.
    ownController_->retire();
    // release() gives up the unique_ptr's ownership, otherwise the controller would be deleted a
    // second time when ownController_ is next assigned or destroyed.
    ownController_.release()->deleteLater();
  }
  videoController_ = nullptr;
  createdOwnController_ = false;
}

void MediaPlayerState::releaseAudioPlayer() {
  // The signal handlers capture the raw player pointer, so they are cut before the player is given
  // up. The level connection goes too, or the next audio load would add a second one to the same
  // source.
  for (const auto& c : audioConnections_) disconnect(c);
  audioConnections_.clear();
  disconnect(levelConnection_);
  if (!audioPlayer_) return;
  AudioPlayer* player = audioPlayer_;
  // Cleared before the deletion is scheduled, so no later call in this event can reach the
  // outgoing player.
  audioPlayer_ = nullptr;
  // No pause first: its delete ends the player on the player's own thread,
  // muted there at once.
  log_.info(QStringLiteral("🗑️ Disposing previous audio player before reload"));
  // A player whose set-up still runs is disposed by that set-up.
  if (!settingUp_.contains(player)) player->deleteLater();
}

void MediaPlayerState::initializeAudioPlayer() {
  log_.info(QStringLiteral("🎵 Initializing audio player"));
  // From here the raw pointer has to be deleted by hand: by releaseAudioPlayer, by the set-up's
  // answer or by dispose. settingUp_ tells which of them is responsible.
  AudioPlayer* player = MediaPlayerFactory::current().createAudioPlayer().release();
  audioPlayer_ = player;
  isAudio_ = true;
  isLoading_ = true;
  if (!isCollapsed_) {
    // An audio recording always starts in the mini form.
    isCollapsed_ = true;
    deferCollapsedChanged();
  }
  // While the player is in this set, releaseAudioPlayer lets go of it without deleting it. It must
  // be inserted before setUrl so that the answer finds it there.
  settingUp_.insert(player);
  QPointer<MediaPlayerState> self(this);
  player->setUrl(QUrl(params_.url), [self, player](std::optional<QString> error) {
    if (!self) {
      player->deleteLater();
      return;
    }
    self->onAudioSourceSet(player, std::move(error));
  });
}

void MediaPlayerState::onAudioSourceSet(AudioPlayer* player, std::optional<QString> error) {
  // The set-up is over, so releaseAudioPlayer may delete this player again. This has to happen on
  // every path, failure included, or the player would stay marked as busy.
  settingUp_.remove(player);
  if (error) {
    failAudioSetUp(player, *error);
    return;
  }
  // releaseAudioPlayer left this player for its set-up to dispose of, so it is deleted here and
  // must not be played.
  if (superseded(player)) {
    log_.info(QStringLiteral("🛑 Audio player init superseded, disposing orphaned player"));
    player->deleteLater();
    return;
  }
  player->setVolume(1.0);
  // The desktop has no shared audio session to configure: nothing can fail here.
  log_.info(QStringLiteral("✅ Audio source set successfully"));
  audioConnections_ << connect(player, &AudioPlayer::positionChanged, this, [this, player](qint64 ms) {
    log_.fine(QStringLiteral("🕒 Position updated: %1").arg(ms));
    if (superseded(player)) return;
    audioPositionMs_ = ms;
    callOwner(params_.onPositionChanged, ms);
    notify();
  });
  audioConnections_ << connect(player, &AudioPlayer::durationChanged, this, [this, player](qint64 ms) {
    // Repeated reports of a known duration are dropped before the log line and the redraw.
    if (audioDurationMs_ == ms) return;
    log_.info(QStringLiteral("📏 Duration received: %1").arg(ms));
    if (superseded(player)) return;
    audioDurationMs_ = ms;
    notify();
  });
  audioConnections_ << connect(player, &AudioPlayer::stateChanged, this,
                               [this, player](AudioPlayer::ProcessingState state, bool playing) {
                                 log_.info(QStringLiteral("🎵 Audio player state changed: %1 playing=%2")
                                               .arg(AudioPlayer::stateName(state), playing ? "true" : "false"));
                                 if (superseded(player)) return;
                                 using S = AudioPlayer::ProcessingState;
                                 // While the player is loading or buffering it may report
                                 // playing=false although playback is still wanted. Such a report
                                 // leaves isPlaying_ as it was; ready, completed or playing=true
                                 // updates it.
                                 if (state == S::ready || state == S::completed || playing) isPlaying_ = playing;
                                 isLoading_ = state == S::loading || state == S::buffering;
                                 notify();
                               });
  // A missing or zero duration is not stored: isInitialLoading keeps saying true until
  // durationChanged brings a positive one.
  if (const auto d = player->durationMs(); d && *d > 0) audioDurationMs_ = *d;
  log_.info(QStringLiteral("🎵 Audio player ready"));
  isPlaying_ = true;
  isLoading_ = false;
  if (params_.onRegisterAudioSeek) {
    QPointer<MediaPlayerState> self(this);
    // The owner gets a function with which it can seek later. The QPointer makes the function do
    // nothing once this object is gone, and it looks up audioPlayer_ at each call, so after a
    // reload it reaches the new player. With a duration of 180000, a request for 200000 becomes
    // 180000. Seeking while paused also starts playback.
    callOwner(params_.onRegisterAudioSeek, [self](qint64 ms) {
      if (!self || !self->audioPlayer_) return;
      if (const auto duration = self->audioDurationMs_; duration && *duration > 0) ms = qBound<qint64>(0, ms, *duration);
      self->audioPlayer_->seek(ms);
      self->audioPositionMs_ = ms;
      if (!self->isPlaying_) {
        self->audioPlayer_->play();
        self->isPlaying_ = true;
        self->notify();
      }
    });
  }
  player->play();
  hideControls();
  // Connected only once the audio is set up; levelSource_ itself lives as long as this object and
  // is reused by every audio load.
  levelConnection_ = connect(levelSource_.get(), &SoundLevelSource::levels, this, &MediaPlayerState::onLevels);
  log_.info(QStringLiteral("✨ Audio player initialization complete and auto-playing"));
  notify();
}

void MediaPlayerState::failAudioSetUp(AudioPlayer* player, const QString& error) {
  if (superseded(player)) {
    log_.info(QStringLiteral("🛑 Audio player init error ignored (superseded): %1").arg(error));
    player->deleteLater();
    return;
  }
  log_.severe(QStringLiteral("❌ Failed to initialize audio player"), error);
  // The failed player stays in audioPlayer_, and the next load releases it.
  hasError_ = true;
  errorMessage_ = QStringLiteral("Failed to load audio: ") + error;
  isLoading_ = false;
  notify();
}

void MediaPlayerState::onLevels(const QList<double>& decibels) {
  if (isDisposed_ || !isPlaying_) return;
  // -160 dB or less gives the lowest bar, 8, and 0 dB or more the highest, 52; -80 dB gives x =
  // 0.5 and a height of 30. With fewer values than bars, the remaining bars keep their heights.
  // Levels that arrive while paused are ignored, so the bars freeze.
  for (int i = 0; i < kBarCount && i < decibels.size(); ++i) {
    const double x = qBound(0.0, (decibels[i] + 160) / 160, 1.0);
    barHeights_[i] = 44 * x + 8;
  }
  notify();
}

void MediaPlayerState::deferCollapsedChanged() {
  // Queued because the change can happen inside setParams, while the owner is still in its own
  // call. The value is captured now, so two quick changes are reported as two values in their
  // order.
  QMetaObject::invokeMethod(
      this,
      [this, collapsed = isCollapsed_] {
        if (!isDisposed_) callOwner(params_.onCollapsedChanged, collapsed);
      },
      Qt::QueuedConnection);
}

// ---- the controller listener ----

void MediaPlayerState::attachControllerListener() {
  // Calling this twice is harmless: the flag prevents a second connection, which would handle each
  // change twice.
  if (!videoController_ || listenerAttached_) return;
  controllerConnection_ =
      connect(videoController_, &VideoController::changed, this, &MediaPlayerState::onPlayerStateChanged);
  listenerAttached_ = true;
  log_.fine(QStringLiteral("🔗 Attached controller listener"));
}

void MediaPlayerState::detachControllerListener() {
  if (!listenerAttached_) return;
  disconnect(controllerConnection_);
  listenerAttached_ = false;
  log_.fine(QStringLiteral("🔓 Detached controller listener"));
}

void MediaPlayerState::onPlayerStateChanged() {
  if (!videoController_ || isDisposed_) return;
  const auto& v = videoController_->value();
  // Positions move the forms' labels and bars even when play state stays.
  if (!v.initialized || v.playing == isPlaying_) {
    notify();
    return;
  }
  isPlaying_ = v.playing;
  // From here on the play state differs from the stored one. Starting turns the caption ticks on
  // if captions are enabled; stopping ends them.
  if (isPlaying_ && captionsEnabled_) {
    startCaptionTimer();
  } else {
    captionTimer_.cancel();
  }
  // Stopping brings the controls back, and hideControls then starts a new countdown for them
  // unless the pointer is inside.
  if (!isPlaying_) controlsVisible_ = true;
  hideControls();
  notify();
}

// ---- parameter changes ----

void MediaPlayerState::setParams(MediaPlayerParams next) {
  // The old values are kept for the comparisons below, while params_ is replaced at once because
  // the functions called from here read the new values from it.
  MediaPlayerParams previous = std::move(params_);
  params_ = std::move(next);
  if (previous.controller != params_.controller) {
    log_.info(QStringLiteral("🎮 Controller changed: old=%1, new=%2, createdOwn=%3")
                  .arg(presence(previous.controller), presence(params_.controller), presence(createdOwnController_ ? this : nullptr)));
    // A controller made here has to be destroyed when the owner supplies one; an owner's earlier
    // controller is only disconnected. Both happen before videoController_ is assigned, since
    // disposeOwnController sets it to null.
    if (createdOwnController_ && !previous.controller && params_.controller) {
      log_.info(QStringLiteral("🗑️ Disposing self-created controller before switching to external controller"));
      disposeOwnController();
    } else if (previous.controller && previous.controller == videoController_) {
      detachControllerListener();
    }
    if (params_.controller) {
      // The owner's controller plays the media itself: a conversion still
      // running for this view is of no use, and neither is its failure.
      abandonTranscode();
      hasError_ = false;
      errorMessage_.reset();
      videoController_ = params_.controller;
      attachControllerListener();
      if (videoController_->value().initialized) {
        isLoading_ = false;
        isPlaying_ = videoController_->value().playing;
      }
    }
  }
  // Compared with the owner's previous value, not with isCollapsed_. A local toggle therefore
  // survives an update that repeats the same value. The owner is not told, as the change came from
  // it.
  if (previous.isCollapsed != params_.isCollapsed) {
    log_.info(QStringLiteral("📱 Updating collapsed state from props: %1").arg(params_.isCollapsed ? "true" : "false"));
    isCollapsed_ = params_.isCollapsed;
  }
  if (previous.hasExternalError != params_.hasExternalError ||
      previous.externalErrorMessage != params_.externalErrorMessage) {
    log_.info(QStringLiteral("⚠️ External error state changed: %1").arg(params_.hasExternalError ? "true" : "false"));
    isLoading_ = false;
  }
  // Runs after the controller block, so the load already finds the owner's new controller and need
  // not create one. Captions belong to the old media and are cut again from the current words.
  if (previous.url != params_.url && !params_.hasExternalError) {
    log_.info(QStringLiteral("🔄 Video URL changed, reinitializing controller"));
    initializeController();
    generateCaptionSlices();
  }
  // Kept after the reload: if the URL and the owner's error change together, the load clears the
  // error state first and the new error then stands.
  if (previous.ownerLoadError != params_.ownerLoadError) applyOwnerLoadError();
  notify();
}

// ---- play, pause, skips, seeks ----

void MediaPlayerState::setToggleLock() {
  // A second toggle within kToggleLockMs is ignored, so a double click does not pause and resume
  // at once.
  toggleLocked_ = true;
  toggleLockTimer_ = Clock::current().singleShot(milliseconds(kToggleLockMs), [this] { toggleLocked_ = false; });
}

void MediaPlayerState::togglePlayPause() {
  if (toggleLocked_) {
    log_.fine(QStringLiteral("🔒 Toggle locked, ignoring request"));
    return;
  }
  setToggleLock();
  log_.info(QStringLiteral("🎮 Toggle play/pause requested"));
  // For audio, isPlaying_ is not changed here but follows the player's stateChanged signal. For
  // video it is set at once, so the button does not wait for the controller's report.
  if (audioPlayer_) {
    if (isPlaying_) {
      log_.info(QStringLiteral("⏸️ Pausing audio playback"));
      audioPlayer_->pause();
    } else {
      log_.info(QStringLiteral("▶️ Starting audio playback"));
      audioPlayer_->play();
      hideControls();
    }
  } else if (videoController_) {
    if (isPlaying_) {
      log_.info(QStringLiteral("⏸️ Pausing video playback"));
      videoController_->pause();
      isPlaying_ = false;
      // A countdown begun during playback would otherwise take the controls away from the paused
      // video.
      hideTimer_.cancel();
    } else {
      log_.info(QStringLiteral("▶️ Starting video playback"));
      videoController_->play();
      isPlaying_ = true;
      hideControls();
    }
  }
  notify();
}

void MediaPlayerState::skipForward() {
  qint64 target = 0;
  if (audioPlayer_) {
    // Clamped to the media: at 175 s of 180 s, a skip of 10 s lands on 180 s. A position not yet
    // reported counts as 0.
    target = qBound<qint64>(0, audioPositionMs_.value_or(0) + kSkipMs, audioDurationMs_.value_or(0));
  } else if (videoController_) {
    const auto& v = videoController_->value();
    target = qBound<qint64>(0, v.positionMs + kSkipMs, v.durationMs);
  } else {
    return;
  }
  seekAudio(target);
  if (!isAudio_) displaySkipButtons(true);
}

void MediaPlayerState::skipBackward() {
  qint64 target = 0;
  if (audioPlayer_) {
    // The same clamp at the other end: a skip back of 10 s from 4 s lands on 0.
    target = qBound<qint64>(0, audioPositionMs_.value_or(0) - kSkipMs, audioDurationMs_.value_or(0));
  } else if (videoController_) {
    const auto& v = videoController_->value();
    target = qBound<qint64>(0, v.positionMs - kSkipMs, v.durationMs);
  } else {
    return;
  }
  seekAudio(target);
  if (!isAudio_) displaySkipButtons(false);
}

// Moves whichever player is active, video included; both skips go through it. A seek while paused
// also starts playback. If the duration is unknown or zero, the position is passed on without an
// upper limit.
void MediaPlayerState::seekAudio(qint64 positionMs) {
  // Never past the end: the labels would read "0:08 / 0:02".
  if (const std::optional<qint64> duration = durationMs(); duration && *duration > 0) {
    positionMs = qBound<qint64>(0, positionMs, *duration);
  }
  if (audioPlayer_) {
    audioPlayer_->seek(positionMs);
    // The labels show where the player now is, not its last report.
    audioPositionMs_ = positionMs;
    if (!isPlaying_) audioPlayer_->play();
  } else if (videoController_) {
    videoController_->seekTo(positionMs);
    // Asks the controller itself rather than isPlaying_, which can differ from it until the next
    // report.
    if (!videoController_->value().playing) videoController_->play();
  }
  notify();
}

void MediaPlayerState::toggleMute() {
  isMuted_ = !isMuted_;
  const double volume = isMuted_ ? 0.0 : 1.0;
  if (audioPlayer_) {
    audioPlayer_->setVolume(volume);
  } else if (videoController_) {
    videoController_->setVolume(volume);
  }
  notify();
}

// The speed is not stored here: it goes to the current player and is lost if there is none.
void MediaPlayerState::setSpeed(double speed) {
  if (audioPlayer_) {
    audioPlayer_->setSpeed(speed);
  } else if (videoController_) {
    videoController_->setSpeed(speed);
  }
  notify();
}

void MediaPlayerState::displaySkipButtons(bool forward) {
  // The earlier countdown is stopped first, or it would hide the indicator of this newer skip too
  // soon.
  skipIndicatorTimer_.cancel();
  showSkipIndicator_ = true;
  skipIndicatorForward_ = forward;
  skipIndicatorTimer_ = Clock::current().singleShot(milliseconds(kSkipIndicatorMs), [this] {
    showSkipIndicator_ = false;
    skipIndicatorForward_ = false;
    notify();
  });
  notify();
}

// ---- collapse, full screen, controls ----

bool MediaPlayerState::openFileIsAudio() const {
  return selected_ && selected_->file() && isAudioFile(*selected_->file());
}

void MediaPlayerState::toggleCollapsed() {
  if (isDisposed_) return;
  // An audio recording cannot be expanded.
  if (openFileIsAudio() && isCollapsed_) return;
  isCollapsed_ = !isCollapsed_;
  deferCollapsedChanged();
  notify();
}

void MediaPlayerState::toggleFullScreen() {
  log_.info(QStringLiteral("🔄 Toggling fullscreen mode"));
  // Only a request: isFullScreen is the owner's and changes here when the owner passes new
  // parameters.
  callOwner(params_.onFullScreenChanged, !params_.isFullScreen);
}

void MediaPlayerState::toggleControlsVisibility() {
  controlsVisible_ = !controlsVisible_;
  // Showing the controls starts their countdown, so they vanish again without another tap.
  if (controlsVisible_) hideControls();
  notify();
}

void MediaPlayerState::hideControls() {
  // Hides nothing at once: it restarts the countdown of kHideMs, and the controls go when that
  // ends. With the pointer inside no countdown starts, so the controls stay until pointerLeft
  // calls this again.
  hideTimer_.cancel();
  if (pointerInside_) return;
  hideTimer_ = Clock::current().singleShot(milliseconds(kHideMs), [this] {
    if (isDisposed_ || pointerInside_) return;
    controlsVisible_ = false;
    notify();
  });
}

void MediaPlayerState::pointerEntered() {
  if (isDisposed_) return;
  pointerInside_ = true;
  controlsVisible_ = true;
  hideTimer_.cancel();
  notify();
}

void MediaPlayerState::pointerLeft() {
  if (isDisposed_) return;
  // Must be cleared before hideControls, which does nothing while the pointer counts as inside.
  pointerInside_ = false;
  hideControls();
  notify();
}

void MediaPlayerState::pointerMoved() {
  // Each move puts off both countdowns. After the last one the pointer must rest for kHoverMs, and
  // only then does hideControls start its own kHideMs, so the two delays add up. While
  // pointerInside_ is set, the controls simply stay.
  hoverTimer_.cancel();
  hideTimer_.cancel();
  if (!controlsVisible_) {
    controlsVisible_ = true;
    notify();
  }
  hoverTimer_ = Clock::current().singleShot(milliseconds(kHoverMs), [this] { hideControls(); });
}

void MediaPlayerState::setPlayButtonHovered(bool hovered) {
  if (isDisposed_ || playButtonHovered_ == hovered) return;
  playButtonHovered_ = hovered;
  notify();
}

void MediaPlayerState::setDragPreview(std::optional<qint64> positionMs) {
  // A value starts or moves the preview, nullopt ends it. The player is not moved here; a seek is
  // a separate call.
  isDraggingProgress_ = positionMs.has_value();
  dragPositionMs_ = positionMs;
  notify();
}

void MediaPlayerState::swipeStarted(double x) {
  isSwiping_ = true;
  swipeStartX_ = x;
  swipeOffset_ = 0;
}

void MediaPlayerState::swipeUpdated(double x) {
  // Moves without a started swipe are ignored, so they cannot build up an offset that swipeEnded
  // would act on.
  if (isSwiping_) swipeOffset_ = x - swipeStartX_;
}

void MediaPlayerState::swipeEnded() {
  // The distance must exceed 50 in either direction: 60 skips forward, -60 back, and exactly 50
  // does nothing.
  if (std::abs(swipeOffset_) > 50) {
    const bool forward = swipeOffset_ > 0;
    if (forward) {
      skipForward();
    } else {
      skipBackward();
    }
    // The skips show no indicator for audio, so it is shown here for both kinds. For video this
    // merely restarts its countdown.
    displaySkipButtons(forward);
  }
  swipeCancelled();
}

void MediaPlayerState::swipeCancelled() {
  isSwiping_ = false;
  swipeOffset_ = 0;
}

// ---- captions ----

void MediaPlayerState::generateCaptionSlices() {
  // Without a source, or with an empty transcript, the old slices are still replaced, so captions
  // of earlier media do not linger.
  const QList<Word> words = wordsSource_ ? wordsSource_() : QList<Word>();
  captionSlices_ = words.isEmpty() ? QList<CaptionSlice>() : CaptionSlicer::generateSlices(words);
}

// Asks the source afresh instead of looking at captionSlices_, so words that arrived after the
// last slicing count too.
bool MediaPlayerState::hasTranscriptWords() const { return wordsSource_ && !wordsSource_().isEmpty(); }

void MediaPlayerState::startCaptionTimer() {
  captionTimer_ = Clock::current().repeating(milliseconds(kCaptionTickMs), [this] {
    // The ticks refresh the view so the caption can advance between the player's own position
    // reports. A tick with nothing to show, or while paused, causes no redraw.
    if (!isDisposed_ && captionsEnabled_ && !captionSlices_.isEmpty() && isPlaying_) notify();
  });
}

void MediaPlayerState::toggleCaptions() {
  captionsEnabled_ = !captionsEnabled_;
  if (captionsEnabled_ && isPlaying_) {
    startCaptionTimer();
  } else if (!captionsEnabled_) {
    captionTimer_.cancel();
  }
  notify();
}

std::optional<CaptionSlice> MediaPlayerState::currentCaptionSlice() const {
  // Captions appear over video only, and an uninitialized controller has no position to look up
  // yet.
  if (!captionsEnabled_ || captionSlices_.isEmpty() || isAudio_ || !videoController_ ||
      !videoController_->value().initialized) {
    return std::nullopt;
  }
  return CaptionSlicer::getCurrentSlice(captionSlices_, videoPositionSeconds());
}

double MediaPlayerState::videoPositionSeconds() const {
  // Players count in milliseconds and the caption lookup takes seconds: 12500 becomes 12.5.
  return videoController_ ? double(videoController_->value().positionMs) / 1000.0 : 0.0;
}

// ---- what the forms show ----

MediaPlayerState::Form MediaPlayerState::form() const {
  // The order matters. An external error hides a load error and gives the unsupported form.
  // Collapsed comes before audio, so a freshly loaded recording, which the audio load collapses,
  // gets the mini form.
  if (hasError_ && !params_.hasExternalError) return Form::error;
  if (params_.hasExternalError) return Form::unsupported;
  if (isCollapsed_) return Form::mini;
  if (isAudio_) return Form::audio;
  return Form::video;
}

QString MediaPlayerState::displayedErrorMessage() const {
  // The owner's text wins over the one from the load; the general sentence is used when neither
  // exists.
  if (params_.externalErrorMessage) return *params_.externalErrorMessage;
  if (errorMessage_) return *errorMessage_;
  return QStringLiteral("Failed to load media");
}

std::optional<qint64> MediaPlayerState::positionMs() const {
  // For audio this is empty until the first report or seek, which formatDuration shows as 0:00.
  if (audioPlayer_) return audioPositionMs_;
  if (videoController_) return videoController_->value().positionMs;
  return std::nullopt;
}

std::optional<qint64> MediaPlayerState::durationMs() const {
  if (audioPlayer_) return audioDurationMs_;
  if (videoController_) return videoController_->value().durationMs;
  return std::nullopt;
}

double MediaPlayerState::playedFraction() const {
  const qint64 duration = durationMs().value_or(1);
  // Prevents a division by zero before the length is known. Otherwise 45000 of 180000 gives 0.25,
  // and a position past the end gives 1.
  if (duration <= 0) return 0;
  return qBound(0.0, double(positionMs().value_or(0)) / double(duration), 1.0);
}

bool MediaPlayerState::isInitialLoading() const {
  // For audio the length decides, not isLoading_: until a positive duration is known there is
  // nothing to draw progress against.
  if (audioPlayer_) return !(audioDurationMs_ && *audioDurationMs_ > 0);
  if (!isLoading_) return false;
  return !(videoController_ && videoController_->value().initialized);
}

bool MediaPlayerState::shouldShowLoader() const {
  if (isDraggingProgress_ && dragPositionMs_) return true;
  if (!videoController_) return false;
  const auto& v = videoController_->value();
  if (isLoading_ && !v.initialized) return true;
  // Buffering counts only when playback is wanted, so a paused video that buffers shows no loader.
  return v.initialized && v.buffering && !v.playing && isPlaying_;
}

QString MediaPlayerState::formatDuration(std::optional<qint64> ms) {
  if (!ms) return QStringLiteral("0:00");
  // Fractions of a second are cut off and negative values count as 0. So 59999 gives "0:59", 65000
  // gives "1:05", and 3725000 gives "01:02:05", as hours are shown only when there are any.
  const qint64 total = qMax<qint64>(0, *ms) / 1000;
  const qint64 h = total / 3600;
  const qint64 m = (total / 60) % 60;
  const qint64 s = total % 60;
  if (h == 0) return QStringLiteral("%1:%2").arg(m).arg(s, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1:%2:%3").arg(h, 2, 10, QLatin1Char('0')).arg(m, 2, 10, QLatin1Char('0')).arg(s, 2, 10, QLatin1Char('0'));
}

bool MediaPlayerState::isAudioFile(const File& file) {
  // The media's own type decides: a recording has no thumbnail until the
  // service has processed it, and a new screen recording is video all the same.
  if (mediaRouteOf(QUrl(file.url)) == MediaRoute::audioPlayer) return true;
  // Missing or empty stream information proves nothing, so such a file is not taken for audio.
  return file.streams && !file.streams->isEmpty() && !file.streams->contains(AVMediaType::video);
}

// ---- disposal ----

void MediaPlayerState::dispose() {
  // The destructor calls this as well, so a second call must do nothing.
  if (isDisposed_) return;
  log_.info(QStringLiteral("🧹 Disposing media player"));
  abandonTranscode();
  // Set before the teardown, so callbacks that check it and fire during the steps below leave this
  // object alone.
  isDisposed_ = true;
  hideTimer_.cancel();
  hoverTimer_.cancel();
  skipIndicatorTimer_.cancel();
  captionTimer_.cancel();
  toggleLockTimer_.cancel();
  for (const auto& c : audioConnections_) disconnect(c);
  audioConnections_.clear();
  disconnect(levelConnection_);
  if (audioPlayer_) {
    AudioPlayer* player = audioPlayer_;
    audioPlayer_ = nullptr;
    // No stop first: deleting a player silences it at once, and a stop
    // waits on this thread for the back end.
    if (!settingUp_.contains(player)) delete player;
  }
  // Players still setting up are ours too: nobody else will dispose them.
  for (AudioPlayer* p : std::as_const(settingUp_)) delete p;
  settingUp_.clear();
  detachControllerListener();
  // Only a controller created here is destroyed. One from the owner has merely been disconnected
  // and stays the owner's to delete.
  if (createdOwnController_) {
    log_.info(QStringLiteral("🗑️ Disposing self-created controller"));
    // Cleared before the controller is destroyed, so the pointer does not refer to an object in
    // the middle of its deletion.
    videoController_ = nullptr;
    ownController_.reset();
    createdOwnController_ = false;
  }
}

}  // namespace app
