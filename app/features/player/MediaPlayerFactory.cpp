#include "features/player/MediaPlayerFactory.h"

#include "services/MultimediaModule.h"

#include <QMetaObject>

namespace app {
namespace {

// Not owned. Null means the default is used, and current() reads it on every call, so a change
// affects only parts created afterwards.
MediaPlayerFactory* installed = nullptr;

// What the player's parts turn into when the multimedia library cannot be
// loaded: every source fails to load, with the reason.
class UnavailableVideoController final : public VideoController {
 public:
  explicit UnavailableVideoController(QString reason) : reason_(std::move(reason)) {}
  void initialize(InitDone done) override {
    // Queued so that done runs after initialize has returned, as a real load would answer. With
    // this as the context, the call is dropped if the controller is deleted first.
    QMetaObject::invokeMethod(this, [this, done = std::move(done)] { if (done) done(reason_); }, Qt::QueuedConnection);
  }
  void play() override {}
  void pause() override {}
  void seekTo(qint64, std::function<void()> done) override {
    if (done) QMetaObject::invokeMethod(this, std::move(done), Qt::QueuedConnection);
  }
  void setVolume(double) override {}
  void setSpeed(double) override {}

 private:
  QString reason_;
};

class UnavailableAudioPlayer final : public AudioPlayer {
 public:
  explicit UnavailableAudioPlayer(QString reason) : reason_(std::move(reason)) {}
  void setUrl(const QUrl&, Done done) override {
    QMetaObject::invokeMethod(this, [this, done = std::move(done)] { if (done) done(reason_); }, Qt::QueuedConnection);
  }
  void play() override {}
  void pause() override {}
  void stop() override {}
  void seek(qint64) override {}
  void setVolume(double) override {}
  void setSpeed(double) override {}
  std::optional<qint64> durationMs() const override { return std::nullopt; }
  double speed() const override { return 1.0; }

 private:
  QString reason_;
};

class UnavailableMediaPlayerFactory final : public MediaPlayerFactory {
 public:
  explicit UnavailableMediaPlayerFactory(QString reason) : reason_(std::move(reason)) {}
  std::unique_ptr<VideoController> createVideoController(const QUrl&) override {
    return std::make_unique<UnavailableVideoController>(reason_);
  }
  std::unique_ptr<AudioPlayer> createAudioPlayer() override { return std::make_unique<UnavailableAudioPlayer>(reason_); }
  std::unique_ptr<SoundLevelSource> createLevelSource() override { return std::make_unique<SoundLevelSource>(); }

 private:
  QString reason_;
};

MediaPlayerFactory& qtPlayers() {
  // Runs once, at the first call, and its result is kept for the life of the process. A failed
  // load is therefore not tried again, and the error text from that one attempt is what every
  // later player reports.
  static MediaPlayerFactory* const factory = []() -> MediaPlayerFactory* {
    QString error;
    if (const MultimediaModuleApi* module = multimediaModule(&error)) return module->players();
    return new UnavailableMediaPlayerFactory(error);
  }();
  return *factory;
}

}  // namespace

MediaPlayerFactory& MediaPlayerFactory::current() { return installed ? *installed : qtPlayers(); }

void MediaPlayerFactory::setCurrent(MediaPlayerFactory* factory) { installed = factory; }

}  // namespace app
