#pragma once

#include "features/player/MediaPlayerFactory.h"

namespace app {

// The player's parts on Qt Multimedia; the level source never sends.
class QtMediaPlayerFactory : public MediaPlayerFactory {
 public:
  std::unique_ptr<VideoController> createVideoController(const QUrl& source) override;
  std::unique_ptr<AudioPlayer> createAudioPlayer() override;
  std::unique_ptr<SoundLevelSource> createLevelSource() override;
};

}  // namespace app
