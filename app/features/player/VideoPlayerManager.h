#pragma once

#include "features/player/PositionNotifier.h"
#include "features/player/VideoController.h"
#include "utils/Logger.h"

#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace app {

// The playback of one open recording: the video controller of a video
// recording (from MediaPlayerFactory, owned here), whether it is audio only
// (the URL's path ends in an audio suffix: then the media player's audio
// player plays it and reports positions and a seek function here), the
// position the detail views follow, seekTo for their jump-to-time actions,
// and the player area's collapsed and full-screen flags. changed() is the
// listeners' notification: queued (after the current event) where noted.
// System-UI requests (orientation, immersive mode) are no-ops on the desktop.
// Thread: UI.
class VideoPlayerManager : public QObject {
  Q_OBJECT

 public:
  using OnControllerInitialized = std::function<void(VideoController*)>;
  using OnPlayingChanged = std::function<void(bool)>;
  using AudioSeek = std::function<void(std::chrono::microseconds)>;

  VideoPlayerManager(OnControllerInitialized onControllerInitialized, OnPlayingChanged onPlayingChanged,
                     QObject* parent = nullptr);
  ~VideoPlayerManager() override;

  VideoController* videoController() const { return controller_.get(); }
  bool isAudioOnly() const { return isAudioOnly_; }
  bool isFullScreen() const { return isFullScreen_; }
  bool isPlayerCollapsed() const { return isPlayerCollapsed_; }
  PositionNotifier& positionNotifier() { return position_; }
  // "Failed to load media: <error>" once the controller failed to
  // initialise; the player shows its error form instead of a spinner.
  const std::optional<QString>& loadError() const { return loadError_; }
  bool hasAudioSeekCallback() const { return static_cast<bool>(audioSeek_); }

  // Loads the media of `url` (the title is not used); passes through the
  // empty state, so the previous controller is disposed first.
  void initializeController(const QString& url, const QString& title = {});
  void seekTo(std::chrono::microseconds position);
  void updatePosition(std::chrono::microseconds position);
  void registerAudioSeekCallback(AudioSeek seek);
  // Expanding an audio-only recording is refused; every accepted request
  // queues a notification, also when nothing changes.
  void setPlayerCollapsed(bool collapsed);
  // Notifies at once, only on a change.
  void setFullScreen(bool fullScreen);
  void resetState();
  void dispose();

 signals:
  void changed();

 private:
  void notifyLater();
  void onControllerUpdated();
  void syncPosition();
  void dropController();

  Logger log_{QStringLiteral("VideoPlayerManager")};
  OnControllerInitialized onControllerInitialized_;
  OnPlayingChanged onPlayingChanged_;
  std::unique_ptr<VideoController> controller_;
  QList<QMetaObject::Connection> listeners_;
  bool isAudioOnly_ = false;
  bool isFullScreen_ = false;
  bool isPlayerCollapsed_ = false;
  bool disposed_ = false;
  PositionNotifier position_;
  AudioSeek audioSeek_;
  std::optional<QString> loadError_;
};

}  // namespace app
