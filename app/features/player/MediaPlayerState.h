#pragma once

#include "features/player/AudioPlayer.h"
#include "features/player/CaptionSlice.h"
#include "features/player/SoundLevelSource.h"
#include "features/player/VideoController.h"
#include "services/models/File.h"
#include "utils/ClockTimer.h"
#include "utils/Logger.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace app {

class SelectedVideoProvider;

// Calls an owner's callback through a copy: the call may hand the player new
// parameters, which replace the one running.
template <class F, class... Args>
void callOwner(const F& callback, Args&&... args) {
  if (!callback) return;
  F copy = callback;
  copy(std::forward<Args>(args)...);
}

// What the owner gives the media player; a new set may arrive at any time.
struct MediaPlayerParams {
  QString url;
  QString thumbUrl;
  bool isFullScreen = false;
  std::function<void()> onClose;
  std::function<void(double dy)> onVerticalDragUpdate;
  std::function<void(double velocity)> onVerticalDragEnd;
  std::function<void()> onVerticalDragCancel;
  // The owner's controller: used as it is, never made, started or disposed here.
  QPointer<VideoController> controller;
  std::function<void(VideoController*)> onControllerReady;
  std::function<void(bool)> onFullScreenChanged;
  // Always called after the current event, never while the view draws.
  std::function<void(bool)> onCollapsedChanged;
  bool isCollapsed = false;
  bool hasExternalError = false;
  std::optional<QString> externalErrorMessage;
  bool isDesktopLayout = false;
  bool showCloseControls = false;
  std::function<void()> onRetry;
  std::function<void(std::function<void(qint64 ms)>)> onRegisterAudioSeek;
  std::function<void(qint64 ms)> onPositionChanged;
  // The owner's controller failed to load: the error form shows this text
  // (a spinner would wait for ever).
  std::optional<QString> ownerLoadError;
};

// The state and operations of the media player: which of its five forms to
// draw, loading (video controller, audio player, MKV after a conversion), the
// superseded audio chain, play/pause with its lock, skips and seeks, the
// controls' auto-hide, captions, waveform bars and labels. The forms
// (MediaPlayer) read it and call its operations; tests call them without a
// screen. Every URL whose path ends in ".mp3", ".m4a", ".wav" or ".aac"
// plays through the audio player, so the owner always gets its positions and
// seek function; an ".mkv" is converted only when the view plays it on its
// own controller (the owner's plays the URL itself). Timers run on
// Clock::current(). Thread: UI.
class MediaPlayerState : public QObject {
  Q_OBJECT

 public:
  enum class Form { video, audio, mini, unsupported, error };

  static constexpr int kSkipMs = 10000;
  static constexpr int kToggleLockMs = 300;
  static constexpr int kHideMs = 3000;
  static constexpr int kHoverMs = 150;
  static constexpr int kSkipIndicatorMs = 800;
  static constexpr int kCaptionTickMs = 100;
  static constexpr int kBarCount = 40;

  // Starts loading at once; `selected` (may be null) gives the open file and,
  // through setCaptionWordsSource, its transcript words.
  explicit MediaPlayerState(MediaPlayerParams params, SelectedVideoProvider* selected = nullptr,
                            QObject* parent = nullptr);
  ~MediaPlayerState() override;

  // The owner's new parameters (controller, collapse, external error, URL).
  void setParams(MediaPlayerParams params);
  // "Try Again": the same media loaded afresh, the error cleared.
  void reload();
  // The URL whose conversion this view waits for; empty when none.
  const QString& transcodingUrl() const { return transcoding_; }
  const MediaPlayerParams& params() const { return params_; }
  // Where captions read the open recording's timed words.
  void setCaptionWordsSource(std::function<QList<Word>()> source) { wordsSource_ = std::move(source); }

  // Operations of the forms.
  void togglePlayPause();
  void skipForward();
  void skipBackward();
  void seekAudio(qint64 positionMs);
  void toggleMute();
  void setSpeed(double speed);
  void toggleCaptions();
  void toggleCollapsed();
  void toggleFullScreen();
  void toggleControlsVisibility();
  void hideControls();
  void displaySkipButtons(bool forward);
  void generateCaptionSlices();
  // Pointer over the video form.
  void pointerEntered();
  void pointerLeft();
  void pointerMoved();
  void setPlayButtonHovered(bool hovered);
  // Progress bar preview: a position while dragging, none when over.
  void setDragPreview(std::optional<qint64> positionMs);
  // Swipe: start x in the view's frame, then updates, then the end.
  void swipeStarted(double x);
  void swipeUpdated(double x);
  void swipeEnded();
  void swipeCancelled();
  void dispose();

  // What the forms show.
  Form form() const;
  bool isAudio() const { return isAudio_; }
  bool isLoading() const { return isLoading_; }
  bool isPlaying() const { return isPlaying_; }
  bool isMuted() const { return isMuted_; }
  bool isCollapsed() const { return isCollapsed_; }
  bool hasError() const { return hasError_; }
  const std::optional<QString>& errorMessage() const { return errorMessage_; }
  // The error form's text: the owner's, else the load's, else a default.
  QString displayedErrorMessage() const;
  bool captionsEnabled() const { return captionsEnabled_; }
  const QList<CaptionSlice>& captionSlices() const { return captionSlices_; }
  bool controlsVisible() const { return controlsVisible_; }
  bool pointerInside() const { return pointerInside_; }
  bool playButtonHovered() const { return playButtonHovered_; }
  bool showSkipIndicator() const { return showSkipIndicator_; }
  bool skipIndicatorForward() const { return skipIndicatorForward_; }
  bool isDraggingProgress() const { return isDraggingProgress_; }
  std::optional<qint64> dragPosition() const { return dragPositionMs_; }
  bool isSwiping() const { return isSwiping_; }
  double swipeOffset() const { return swipeOffset_; }
  bool toggleLocked() const { return toggleLocked_; }
  bool isDisposed() const { return isDisposed_; }
  const QList<double>& barHeights() const { return barHeights_; }
  VideoController* videoController() const { return videoController_; }
  AudioPlayer* audioPlayer() const { return audioPlayer_; }
  std::optional<qint64> audioPosition() const { return audioPositionMs_; }
  std::optional<qint64> audioDuration() const { return audioDurationMs_; }
  // Position and duration of whichever plays (audio player first), none without either.
  std::optional<qint64> positionMs() const;
  std::optional<qint64> durationMs() const;
  // position / duration in whole ms, clamped to 0..1: no position counts as
  // 0, no duration as 1 ms; 0 for a duration of 0 or less.
  double playedFraction() const;
  std::optional<CaptionSlice> currentCaptionSlice() const;
  // The video position in seconds (whole ms / 1000), 0 without a controller.
  double videoPositionSeconds() const;
  bool isInitialLoading() const;
  bool shouldShowLoader() const;
  // The open recording (of the selected-video state) is an audio file.
  bool openFileIsAudio() const;
  // The open recording's transcript has timed words (the captions button).
  bool hasTranscriptWords() const;

  // "0:00" for none; m:ss below an hour; hh:mm:ss from one.
  static QString formatDuration(std::optional<qint64> ms);
  // An audio suffix in the URL's path, or streams known and none of them video.
  static bool isAudioFile(const File& file);
  // Bar i of the waveform: the wave shape plus a random share, 8 to 52.
  static double barHeight(int index, double random);

 signals:
  // Anything the forms draw changed.
  void changed();

 private:
  void initializeController();
  void abandonTranscode();
  QCoro::Task<> loadVideo(int loadId, bool transcode);
  void startOwnController(int loadId, const QUrl& source);
  void initializeAudioPlayer();
  void onAudioSourceSet(AudioPlayer* player, std::optional<QString> error);
  void failAudioSetUp(AudioPlayer* player, const QString& error);
  bool superseded(AudioPlayer* player) const { return isDisposed_ || audioPlayer_ != player; }
  void releaseAudioPlayer();
  void disposeOwnController();
  void attachControllerListener();
  void detachControllerListener();
  void onPlayerStateChanged();
  void onLevels(const QList<double>& decibels);
  void deferCollapsedChanged();
  void setToggleLock();
  void startCaptionTimer();
  void notify() { emit changed(); }
  void applyOwnerLoadError();

  Logger log_{QStringLiteral("MediaPlayer")};
  MediaPlayerParams params_;
  QPointer<SelectedVideoProvider> selected_;
  std::function<QList<Word>()> wordsSource_;

  QPointer<VideoController> videoController_;
  std::unique_ptr<VideoController> ownController_;
  bool createdOwnController_ = false;
  bool listenerAttached_ = false;
  QMetaObject::Connection controllerConnection_;
  AudioPlayer* audioPlayer_ = nullptr;       // owned
  QSet<AudioPlayer*> settingUp_;             // owned until their set-up step ends
  QList<QMetaObject::Connection> audioConnections_;
  std::optional<qint64> audioPositionMs_;
  std::optional<qint64> audioDurationMs_;
  bool isAudio_ = false;
  bool isLoading_ = true;
  bool isPlaying_ = false;
  bool isMuted_ = false;
  bool isCollapsed_ = false;
  bool hasError_ = false;
  std::optional<QString> errorMessage_;
  bool captionsEnabled_ = false;
  QList<CaptionSlice> captionSlices_;
  bool controlsVisible_ = true;
  bool pointerInside_ = false;
  bool playButtonHovered_ = false;
  bool showSkipIndicator_ = false;
  bool skipIndicatorForward_ = false;
  bool isDraggingProgress_ = false;
  std::optional<qint64> dragPositionMs_;
  bool isSwiping_ = false;
  double swipeStartX_ = 0;
  double swipeOffset_ = 0;
  QList<double> barHeights_;
  std::unique_ptr<SoundLevelSource> levelSource_;
  QMetaObject::Connection levelConnection_;
  bool toggleLocked_ = false;
  bool isDisposed_ = false;
  int loadId_ = 0;
  QString transcoding_;

  ClockTimer hideTimer_;
  ClockTimer hoverTimer_;
  ClockTimer skipIndicatorTimer_;
  ClockTimer captionTimer_;
  ClockTimer toggleLockTimer_;
};

}  // namespace app
