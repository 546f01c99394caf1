/*
 * Stands in for the real media back end in player tests: commands are recorded, and a load stays
 * pending until the test answers it. FakeFactory registers itself as the current factory, so code
 * that asks that factory gets these fakes, and the test reaches the newest through
 * lastController() or lastAudioPlayer(). Construct the factory first, then the code under test,
 * then answer with finishInit() or finishLoad() and report later changes. Whoever asked for a fake
 * owns it; the factory only watches through QPointers.
 */
#pragma once

#include "features/player/MediaPlayerFactory.h"

#include <QImage>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace playertest {

// A video controller whose initialisation the test answers.
class FakeVideoController : public app::VideoController {
 public:
  explicit FakeVideoController(QUrl source) : source(std::move(source)) {}
  // The count lives in a shared int, so a test that copied the pointer beforehand can still read
  // it once the fake is gone.
  ~FakeVideoController() override { ++*disposals; }

  void initialize(InitDone done) override { pendingInit = std::move(done); }
  void play() override {
    ++plays;
    value_.playing = true;
    value_.completed = false;
    emit changed();
  }
  void pause() override {
    ++pauses;
    value_.playing = false;
    emit changed();
  }
  // The position moves and changed() goes out before done runs, so the callback sees the new
  // position. Nothing is clamped: a seek to 15000 in a 12000 ms clip is kept as 15000.
  void seekTo(qint64 ms, std::function<void()> done) override {
    seeks.push_back(ms);
    value_.positionMs = ms;
    emit changed();
    if (done) done();
  }
  void setVolume(double v) override { value_.volume = v; }
  void setSpeed(double s) override { value_.speed = s; }
  QImage currentFrame() const override { return frame; }

  // Answers the pending initialisation.
  void finishInit(std::optional<QString> error = std::nullopt, qint64 durationMs = 12000, QSize size = {320, 180}) {
    if (!error) {
      value_.initialized = true;
      value_.durationMs = durationMs;
      value_.size = size;
    }
    // Emptied before the call, because the callback may start another initialize() whose pending
    // answer must survive. A second finishInit() then finds nothing to call.
    auto done = std::move(pendingInit);
    pendingInit = nullptr;
    if (done) done(error);
  }
  void report(std::function<void(Value&)> edit) {
    edit(value_);
    emit changed();
  }

  QUrl source;
  QImage frame;  // what the picture shows
  InitDone pendingInit;
  int plays = 0;
  int pauses = 0;
  std::vector<qint64> seeks;
  std::shared_ptr<int> disposals = std::make_shared<int>(0);
};

// An audio player whose source loading the test answers.
class FakeAudioPlayer : public app::AudioPlayer {
 public:
  ~FakeAudioPlayer() override { ++*disposals; }
  void setUrl(const QUrl& u, Done done) override {
    url = u;
    pendingLoad = std::move(done);
  }
  void play() override {
    ++plays;
    playing = true;
    emit stateChanged(ProcessingState::ready, true);
  }
  void pause() override {
    ++pauses;
    playing = false;
    emit stateChanged(ProcessingState::ready, false);
  }
  void stop() override { ++stops; }
  // Only recorded: unlike the video fake, no position is reported until the test calls
  // reportPosition().
  void seek(qint64 ms) override { seeks.push_back(ms); }
  void setVolume(double v) override { volume = v; }
  void setSpeed(double s) override { speedValue = s; }
  std::optional<qint64> durationMs() const override { return duration; }
  double speed() const override { return speedValue; }

  void finishLoad(std::optional<QString> error = std::nullopt) {
    auto done = std::move(pendingLoad);
    pendingLoad = nullptr;
    if (done) done(error);
  }
  void reportDuration(qint64 ms) {
    // Stored before the signal, so a listener that reads durationMs() gets the same value.
    duration = ms;
    emit durationChanged(ms);
  }
  void reportPosition(qint64 ms) { emit positionChanged(ms); }

  QUrl url;
  Done pendingLoad;
  bool playing = false;
  int plays = 0, pauses = 0, stops = 0;
  std::vector<qint64> seeks;
  double volume = 1.0;
  double speedValue = 1.0;
  std::optional<qint64> duration;
  std::shared_ptr<int> disposals = std::make_shared<int>(0);
};

// Hands out fakes and keeps a watch on each one made.
class FakeFactory : public app::MediaPlayerFactory {
 public:
  FakeFactory() { app::MediaPlayerFactory::setCurrent(this); }
  ~FakeFactory() override { app::MediaPlayerFactory::setCurrent(nullptr); }

  std::unique_ptr<app::VideoController> createVideoController(const QUrl& source) override {
    auto c = std::make_unique<FakeVideoController>(source);
    // The pointer is taken before ownership passes to the caller, and turns null when the caller
    // deletes the controller.
    controllers.push_back(c.get());
    return c;
  }
  std::unique_ptr<app::AudioPlayer> createAudioPlayer() override {
    auto p = std::make_unique<FakeAudioPlayer>();
    audioPlayers.push_back(p.get());
    return p;
  }
  std::unique_ptr<app::SoundLevelSource> createLevelSource() override {
    auto s = std::make_unique<app::SoundLevelSource>();
    levelSource = s.get();
    return s;
  }

  // Null if none was made or if the newest is already deleted; it does not fall back to an older
  // one that still lives.
  FakeVideoController* lastController() const { return controllers.empty() ? nullptr : controllers.back().data(); }
  FakeAudioPlayer* lastAudioPlayer() const { return audioPlayers.empty() ? nullptr : audioPlayers.back().data(); }

  std::vector<QPointer<FakeVideoController>> controllers;
  std::vector<QPointer<FakeAudioPlayer>> audioPlayers;
  QPointer<app::SoundLevelSource> levelSource;
};

}  // namespace playertest
