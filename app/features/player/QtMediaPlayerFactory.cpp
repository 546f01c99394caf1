/*
 * Each call makes a new object that the caller owns: Qt-backed for video and audio, while the
 * level source is a plain SoundLevelSource with no Qt subclass.
 */
#include "features/player/QtMediaPlayerFactory.h"

#include "features/player/QtAudioPlayer.h"
#include "features/player/QtVideoController.h"

namespace app {

std::unique_ptr<VideoController> QtMediaPlayerFactory::createVideoController(const QUrl& source) {
  return std::make_unique<QtVideoController>(source);
}

std::unique_ptr<AudioPlayer> QtMediaPlayerFactory::createAudioPlayer() { return std::make_unique<QtAudioPlayer>(); }

std::unique_ptr<SoundLevelSource> QtMediaPlayerFactory::createLevelSource() {
  return std::make_unique<SoundLevelSource>();
}

}  // namespace app
