#pragma once

#include "features/player/AudioPlayer.h"
#include "features/player/SoundLevelSource.h"
#include "features/player/VideoController.h"

#include <QUrl>

#include <memory>

namespace app {

// Where the player's video controllers, audio players and level sources come
// from: Qt Multimedia (the multimedia library, loaded at the first call)
// unless a test installed fakes. Thread: UI.
class MediaPlayerFactory {
 public:
  virtual ~MediaPlayerFactory() = default;

  // A network URL, or a local file (file: URL).
  virtual std::unique_ptr<VideoController> createVideoController(const QUrl& source) = 0;
  virtual std::unique_ptr<AudioPlayer> createAudioPlayer() = 0;
  virtual std::unique_ptr<SoundLevelSource> createLevelSource() = 0;

  static MediaPlayerFactory& current();
  // nullptr restores Qt Multimedia; the caller keeps `factory` alive while installed.
  static void setCurrent(MediaPlayerFactory* factory);
};

}  // namespace app
