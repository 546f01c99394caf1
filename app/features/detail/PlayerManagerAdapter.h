#pragma once

#include "features/detail/DetailPlayer.h"
#include "features/player/VideoPlayerManager.h"

namespace app {

class LibraryProvider;
class SelectedVideoProvider;

// The detail screen's player: the player feature's manager behind the
// operations the screen asks for.
class PlayerManagerAdapter : public DetailPlayer {
  Q_OBJECT

 public:
  explicit PlayerManagerAdapter(Callbacks callbacks, QObject* parent = nullptr);

  void initializeController(const QString& url, const QString& title) override;
  void setPlayerCollapsed(bool collapsed) override { manager_.setPlayerCollapsed(collapsed); }
  QCoro::Task<> seekTo(qint64 positionMs) override;
  void dispose() override { manager_.dispose(); }

  bool isAudioOnly() const override { return manager_.isAudioOnly(); }
  bool isCollapsed() const override { return manager_.isPlayerCollapsed(); }
  bool isFullScreen() const override { return manager_.isFullScreen(); }
  bool hasVideoController() const override { return manager_.videoController() != nullptr; }
  double aspectRatio() const override;
  std::optional<bool> hasVideo() const override;
  VideoController* videoController() const override { return manager_.videoController(); }
  PositionNotifier* positionNotifier() override { return &manager_.positionNotifier(); }

  VideoPlayerManager& manager() { return manager_; }

 private:
  Callbacks callbacks_;
  VideoPlayerManager manager_;
};

// The player feature's area in the screen's player slot: a frame that the
// screen places, holding the player area laid out to fill it.
class PlayerAreaView : public DetailPlayerView {
  Q_OBJECT

 public:
  PlayerAreaView(VideoPlayerManager& manager, LibraryProvider* library, SelectedVideoProvider* selected,
                 QWidget* parent = nullptr);
  void setProps(const DetailPlayerViewProps& props) override;
  class VideoPlayerWidget* area() const { return area_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void apply();

  DetailPlayerViewProps props_;
  VideoPlayerWidget* area_;
};

}  // namespace app
