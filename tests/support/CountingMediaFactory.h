#pragma once

#include "features/player/MediaPlayerFactory.h"
#include "features/player/QtMediaPlayerFactory.h"

#include <QList>
#include <QUrl>

#include <memory>

namespace testsupport {

// Qt Multimedia's players, installed for the test's life and counted: how
// many video controllers (and for which sources) and audio players were made.
class CountingMediaFactory : public app::MediaPlayerFactory {
 public:
  CountingMediaFactory() { setCurrent(this); }
  ~CountingMediaFactory() override { setCurrent(nullptr); }
  CountingMediaFactory(const CountingMediaFactory&) = delete;
  CountingMediaFactory& operator=(const CountingMediaFactory&) = delete;

  std::unique_ptr<app::VideoController> createVideoController(const QUrl& source) override {
    controllers << source;
    return real_.createVideoController(source);
  }
  std::unique_ptr<app::AudioPlayer> createAudioPlayer() override {
    ++audioPlayers;
    return real_.createAudioPlayer();
  }
  std::unique_ptr<app::SoundLevelSource> createLevelSource() override { return real_.createLevelSource(); }

  QList<QUrl> controllers;
  int audioPlayers = 0;

 private:
  app::QtMediaPlayerFactory real_;
};

}  // namespace testsupport
