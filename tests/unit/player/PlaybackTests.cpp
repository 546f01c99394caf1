// Real playback through Qt Multimedia (the back end QT_MEDIA_BACKEND names)
// of the fake service's media, on the system clock.
#include "CountingMediaFactory.h"
#include "FakeService.h"
#include "RealPlayback.h"
#include "TestWait.h"
#include "features/player/MediaPlayerFactory.h"
#include "features/player/MediaPlayerState.h"
#include "features/player/TranscodingService.h"
#include "features/player/MediaPlayer.h"
#include "features/player/QtPlayerHost.h"
#include "features/player/QtVideoController.h"
#include "features/player/VideoPlayerManager.h"
#include "features/player/VideoPlayerWidget.h"
#include "utils/PrivateCacheDirectory.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QThread>

#include <atomic>

#include <gtest/gtest.h>

namespace {

using app::MediaPlayerState;
using testsupport::waitUntil;

class PlaybackTest : public testsupport::FakeServiceTest {
 protected:
  static void SetUpTestSuite() {
    QStandardPaths::setTestModeEnabled(true);
    // Every run converts afresh: outputs of an earlier run are not reused.
    if (const auto dir = app::privateCacheDirectory("transcoded")) QDir(*dir).removeRecursively();
    FakeServiceTest::SetUpTestSuite();
  }
  void SetUp() override {
    if (const std::string missing = playertest::missingPlayback(); !missing.empty()) GTEST_SKIP() << missing;
    FakeServiceTest::SetUp();
  }
  static QString media(const QString& name) { return service().rootUrl().toString() + "/__media/" + name; }

  app::MediaPlayerParams params(const QString& url) {
    app::MediaPlayerParams p;
    p.url = url;
    p.onPositionChanged = [this](qint64 ms) { positions.push_back(ms); };
    p.onCollapsedChanged = [this](bool v) { collapsed.push_back(v); };
    return p;
  }

  // The detail screen's order: the area exists (without media) from the
  // start, the manager loads the recording, then the area gets its URL.
  static void open(app::VideoPlayerManager& manager, app::VideoPlayerWidget& area, const QString& url) {
    app::VideoPlayerInputs in;
    in.availableWidth = 800;
    in.availableHeight = 600;
    area.setInputs(in);
    manager.initializeController(url);
    in.url = url;
    area.setInputs(in);
  }

  std::vector<qint64> positions;
  std::vector<bool> collapsed;
};

TEST_F(PlaybackTest, Mp4AutoPlaysAndItsPositionAdvances) {
  MediaPlayerState s(params(media("clip.mp4?sig=abc")));
  ASSERT_TRUE(waitUntil([&] { return !s.isLoading() || s.hasError(); }, 20000));
  ASSERT_FALSE(s.hasError()) << s.displayedErrorMessage().toStdString();
  EXPECT_TRUE(s.isPlaying());
  EXPECT_EQ(s.form(), MediaPlayerState::Form::video);
  ASSERT_TRUE(waitUntil([&] { return s.videoController()->value().positionMs > 300; }, 10000));
  EXPECT_NEAR(double(s.durationMs().value_or(0)), 2000, 150);
  EXPECT_TRUE(waitUntil([&] { return !s.videoController()->currentFrame().isNull(); }, 5000)) << "a picture arrives";
  EXPECT_EQ(s.videoController()->value().size, QSize(320, 180));
}

TEST_F(PlaybackTest, SlowMediaShowsTheSpinnerUntilItPlays) {
  MediaPlayerState s(params(media("slow.mp4?delay_ms=1500")));
  // Qt 6.4's FFmpeg back end opens the source inside setSource, on this
  // thread: by the time the loop runs again the media is loaded, and no
  // spinner can show. GStreamer loads in the background.
  const bool opensInBackground = qgetenv("QT_MEDIA_BACKEND") != "ffmpeg";
  testsupport::waitUntil([] { return false; }, 500);
  if (opensInBackground) {
    EXPECT_TRUE(s.shouldShowLoader());
    EXPECT_EQ(s.form(), MediaPlayerState::Form::video);
  }
  EXPECT_FALSE(s.hasError());
  ASSERT_TRUE(waitUntil([&] { return s.isPlaying() || s.hasError(); }, 20000));
  EXPECT_FALSE(s.hasError()) << s.displayedErrorMessage().toStdString();
  EXPECT_FALSE(s.shouldShowLoader());
}

TEST_F(PlaybackTest, M4aStartsCollapsedAndReportsPositions) {
  MediaPlayerState s(params(media("voice.m4a")));
  EXPECT_EQ(s.form(), MediaPlayerState::Form::mini);
  ASSERT_TRUE(waitUntil([&] { return !positions.empty() && positions.back() > 300; }, 20000))
      << s.displayedErrorMessage().toStdString();
  EXPECT_EQ(collapsed, std::vector<bool>{true});
  EXPECT_NEAR(double(s.audioDuration().value_or(0)), 2000, 150);
  EXPECT_FALSE(s.isInitialLoading());
}

TEST_F(PlaybackTest, BothMkvsTranscodeAreReusedAndPlay) {
  for (const char* name : {"talk.mkv", "talk-mpeg4.mkv"}) {
    const QString url = media(name);
    for (int open = 0; open < 2; ++open) {
      service().clearRequests();
      MediaPlayerState s(params(url));
      ASSERT_TRUE(waitUntil([&] { return (s.videoController() && s.videoController()->value().positionMs > 300) ||
                                         s.hasError(); },
                            60000))
          << name;
      ASSERT_FALSE(s.hasError()) << name << ": " << s.displayedErrorMessage().toStdString();
      // The second opening plays the kept output without fetching the recording.
      if (open == 1) {
        EXPECT_TRUE(service().requests().isEmpty()) << name;
      }
    }
  }
}

TEST_F(PlaybackTest, MissingMediaShowsTheLoadFailure) {
  MediaPlayerState s(params(service().rootUrl().toString() + "/__nowhere/clip.mp4"));
  ASSERT_TRUE(waitUntil([&] { return s.hasError(); }, 40000));
  EXPECT_EQ(s.form(), MediaPlayerState::Form::error);
  EXPECT_TRUE(s.displayedErrorMessage().startsWith("Failed to load media: ")) << s.displayedErrorMessage().toStdString();
}

// The detail screen's way in: the manager loads, the player area shows. The
// manager's controller plays MKV itself (no conversion behind it).
TEST_F(PlaybackTest, PlayerAreaPlaysTheManagersMediaAndShowsABrokenOnesError) {
  QWidget window;
  window.resize(800, 600);
  window.show();
  testsupport::CountingMediaFactory factory;
  struct Case {
    QString name;
    bool broken;
  };
  const std::vector<Case> cases = {
      {"clip.mp4", false}, {"area.mkv", false}, {"area-mpeg4.mkv", false}, {"missing", true}};
  for (const auto& c : cases) {
    factory.controllers.clear();
    app::VideoPlayerManager manager({}, {});
    app::VideoPlayerWidget area(manager, nullptr, nullptr, &window);
    open(manager, area, c.broken ? service().rootUrl().toString() + "/__nowhere/clip.mp4" : media(c.name));
    ASSERT_TRUE(area.mediaPlayer());
    EXPECT_EQ(factory.controllers.size(), 1) << c.name.toStdString() << ": one player for the open";
    MediaPlayerState& s = area.mediaPlayer()->state();
    if (c.broken) {
      ASSERT_TRUE(waitUntil([&] { return s.form() == MediaPlayerState::Form::error; }, 40000))
          << "spinner: " << s.shouldShowLoader();
      EXPECT_TRUE(s.displayedErrorMessage().startsWith("Failed to load media: "));
      EXPECT_FALSE(s.shouldShowLoader());
    } else {
      ASSERT_TRUE(waitUntil([&] { return manager.positionNotifier().value().count() > 300000 || s.hasError(); },
                            20000))
          << c.name.toStdString();
      ASSERT_FALSE(s.hasError()) << c.name.toStdString() << ": " << s.displayedErrorMessage().toStdString();
      EXPECT_EQ(s.videoController(), manager.videoController()) << "the player shows the manager's controller";
      EXPECT_EQ(s.form(), MediaPlayerState::Form::video);
      EXPECT_TRUE(s.isPlaying());
      EXPECT_FALSE(app::TranscodingService::instance().isBusy());
    }
  }
}

// A view's own player, replaced while it plays (by a reload of another URL or
// by the owner's controller), is handed to the retirement at once, muted there
// and paused a turn later: paused in place, it could wait on the video sink's
// thread, which waits on this one. What is left of it answers nothing until
// its delete.
TEST_F(PlaybackTest, AReplacedOwnPlayerIsRetiredAtOnceNotPausedInPlace) {
  struct Case {
    const char* name;
    bool toOwnersController;
  };
  const std::vector<Case> cases{{"a reload of another URL", false}, {"the owner's controller", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(waitUntil([] { return app::PlayerRetirement::count() == 0; }, 10000)) << "an earlier player still goes";
    app::QtVideoController owners(QUrl(media("clip.mp4?owner=1")));  // outlives the view that is given it
    MediaPlayerState s(params(media("clip.mp4")));
    ASSERT_TRUE(waitUntil([&] { return s.videoController() && s.videoController()->value().positionMs > 300; }, 20000))
        << s.displayedErrorMessage().toStdString();
    ASSERT_TRUE(waitUntil([&] { return !s.videoController()->currentFrame().isNull(); }, 5000)) << "a picture arrives";
    QPointer<app::VideoController> old(s.videoController());
    app::MediaPlayerParams next = params(c.toOwnersController ? media("clip.mp4") : media("clip.mp4?next=1"));
    if (c.toOwnersController) next.controller = &owners;
    s.setParams(std::move(next));

    // Before any turn of the loop.
    EXPECT_EQ(app::PlayerRetirement::count(), 1) << "the replaced player is retired at once";
    ASSERT_TRUE(old);
    EXPECT_FALSE(old->value().playing) << "its listeners hear it stop";
    old->play();
    old->seekTo(500);
    old->setSpeed(2.0);
    EXPECT_FALSE(old->value().playing) << "a retired controller plays no more";

    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(old) << "deleted after the event that replaced it";
    if (!c.toOwnersController) {
      EXPECT_TRUE(waitUntil([&] { return s.isPlaying() && s.videoController()->value().positionMs > 300; }, 20000))
          << "the next load plays: " << s.displayedErrorMessage().toStdString();
    }
    EXPECT_TRUE(waitUntil([] { return app::PlayerRetirement::count() == 0; }, 10000)) << "the retired player goes";
  }
}

// Commands given far faster than the player carries them out (a drag's
// seeks; a GStreamer seek can wait a second for the pipeline's state change)
// do not queue up behind each other: the last of each kind is carried out
// soon after it was given, and a player closed with commands still waiting
// goes without carrying them out. Before, each of the 80,000 waited its turn
// on the player's thread: 10 s after the last was given, 20,000 (FFmpeg) to
// 74,000 (GStreamer) had been carried out.
TEST_F(PlaybackTest, AFloodOfCommandsIsCarriedOutAsItsLatestAndDroppedAtTheClose) {
  using C = app::PlayerHost::Command;
  ASSERT_TRUE(waitUntil([] { return app::PlayerRetirement::count() == 0; }, 10000)) << "an earlier player still goes";
  auto host = std::make_unique<app::QtPlayerHost>(true);
  host->send({C::source, QUrl(media("clip.mp4"))});
  ASSERT_TRUE(waitUntil([&] { return host->report().status == QMediaPlayer::LoadedMedia ||
                                     host->report().status == QMediaPlayer::BufferedMedia; },
                        20000))
      << host->report().errorString.toStdString();
  auto flood = [&host] {
    for (int i = 0; i < 20000; ++i) {
      host->send({C::position, {}, (i * 37) % 1900});
      host->send({i % 2 ? C::play : C::pause});
      host->send({C::rate, {}, 0, i % 2 ? 1.5 : 1.0});
      host->send({C::volume, {}, 0, 0.5});
    }
  };
  flood();
  // At half speed it takes 1.4 s from there to the clip's end.
  host->send({C::rate, {}, 0, 0.5});
  host->send({C::position, {}, 1200});
  host->send({C::play});
  EXPECT_TRUE(waitUntil([&] { return host->report().handled == host->sent(); }, 10000))
      << "carried out up to " << host->report().handled << " of " << host->sent();
  // It plays on from the last seek.
  EXPECT_TRUE(waitUntil([&] { const auto& r = host->report();
                              return r.state == QMediaPlayer::PlayingState && r.positionMs >= 1150 && r.positionMs < 1900; },
                        5000))
      << "at " << host->report().positionMs << ", state " << int(host->report().state);

  flood();
  host.reset();
  EXPECT_TRUE(waitUntil([] { return app::PlayerRetirement::count() == 0; }, 10000)) << "the closed player goes";
}

// Players whose threads stick in their back end (held here in their first
// command until the test lets go) are waited for a second each past
// kMaxRetiring, then given up on. With kMaxStuck stuck, a new player is not
// made: the media view shows at once why it cannot play, rather than add a
// thread and a pipeline that stay for good (before, every stuck player's
// thread was kept and each new one added another). Once the stuck threads
// come back they go, and media plays again.
TEST_F(PlaybackTest, PlayersStuckInTheirBackEndAreCappedAndANewOneFailsAtOnceSayingWhy) {
  using Retirement = app::PlayerRetirement;
  ASSERT_TRUE(waitUntil([] { return Retirement::count() == 0; }, 10000)) << "an earlier player still goes";
  static std::atomic<bool> held;
  static std::atomic<int> stuck;
  held = true;
  stuck = 0;
  app::QtPlayerHost::setCommandHook([](const app::PlayerHost::Command&) {
    ++stuck;
    while (held.load()) QThread::msleep(5);
  });
  struct LetGo {
    ~LetGo() {
      held = false;
      app::QtPlayerHost::setCommandHook({});
    }
  } letGo;
  for (int i = 1; i <= Retirement::kMaxRetiring + Retirement::kMaxStuck; ++i) {
    app::QtVideoController closed(QUrl(media("clip.mp4")));
    closed.initialize([](std::optional<QString>) {});
    ASSERT_TRUE(waitUntil([i] { return stuck.load() == i; }, 5000)) << "player " << i << " sticks";
  }
  EXPECT_EQ(Retirement::stuckCount(), Retirement::kMaxStuck);
  struct Case {
    const char* name;
    const char* file;
  };
  for (const Case& c : std::vector<Case>{{"video", "clip.mp4"}, {"audio", "voice.m4a"}}) {
    SCOPED_TRACE(c.name);
    MediaPlayerState s(params(media(QString::fromLatin1(c.file))));
    EXPECT_TRUE(waitUntil([&] { return s.hasError(); }, 2000)) << "the new player fails at once";
    EXPECT_TRUE(s.displayedErrorMessage().endsWith(app::QtPlayerHost::refusedError())) << s.displayedErrorMessage().toStdString();
  }
  EXPECT_EQ(Retirement::stuckCount(), Retirement::kMaxStuck) << "no thread was added";

  held = false;
  EXPECT_TRUE(waitUntil([] { return Retirement::count() == 0 && Retirement::stuckCount() == 0; }, 20000))
      << Retirement::count() << " still going, " << Retirement::stuckCount() << " stuck";
  app::QtPlayerHost::setCommandHook({});
  MediaPlayerState s(params(media("clip.mp4")));
  EXPECT_TRUE(waitUntil([&] { return s.videoController() && s.videoController()->value().positionMs > 300; }, 20000))
      << s.displayedErrorMessage().toStdString();
}

// The player pauses on its own thread: the controller says so at once, a
// play pressed before the player paused keeps it playing, and a pause the
// player carried out stays (no report from before it undoes it).
TEST_F(PlaybackTest, APauseAnswersAtOnceAndAPlayPressedBeforeThePlayerPausedWins) {
  app::QtVideoController c(QUrl(media("clip.mp4")));
  std::optional<std::optional<QString>> loaded;
  c.initialize([&](std::optional<QString> error) { loaded = error; });
  ASSERT_TRUE(waitUntil([&] { return loaded.has_value(); }, 20000));
  ASSERT_FALSE(loaded->has_value()) << loaded->value().toStdString();
  c.play();
  ASSERT_TRUE(waitUntil([&] { return c.value().playing && c.value().positionMs > 300; }, 20000));
  const qint64 at = c.value().positionMs;
  c.pause();
  EXPECT_FALSE(c.value().playing) << "before any turn of the loop";
  EXPECT_EQ(c.value().positionMs, at);
  c.play();
  EXPECT_TRUE(c.value().playing);
  EXPECT_TRUE(waitUntil([&] { return c.value().positionMs > at + 300; }, 10000)) << "plays on from " << at;
  EXPECT_TRUE(c.value().playing);

  c.pause();
  EXPECT_FALSE(c.value().playing);
  const qint64 pausedAt = c.value().positionMs;
  waitUntil([] { return false; }, 700);
  const qint64 settled = c.value().positionMs;
  waitUntil([] { return false; }, 400);
  EXPECT_FALSE(c.value().playing);
  EXPECT_EQ(c.value().positionMs, settled) << "the position stands once the player paused";
  EXPECT_LT(std::abs(settled - pausedAt), 400) << "paused near where it was asked to";
}

// Played to its end again and again, the player always comes back: a seek
// or the Play button after the end moves the position again. Ten rounds:
// Qt's own players stuck at (GStreamer) or ended again at once after (FFmpeg)
// about one end in four.
TEST_F(PlaybackTest, AShortClipPlayedToItsEndTenTimesStillSeeksAndPlays) {
  QWidget window;
  window.resize(800, 600);
  window.show();
  app::VideoPlayerManager manager({}, {});
  app::VideoPlayerWidget area(manager, nullptr, nullptr, &window);
  open(manager, area, media("clip.mp4"));
  ASSERT_TRUE(waitUntil([&] { return manager.videoController() && manager.videoController()->value().initialized; },
                        20000));
  app::VideoController& c = *manager.videoController();
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(waitUntil([&] { return c.value().completed || (!c.value().playing && c.value().positionMs > 1500); },
                          20000))
        << "plays to its end; at " << c.value().positionMs;
    const bool seek = round % 2 == 0;
    if (seek) {
      manager.seekTo(std::chrono::milliseconds(500));
    } else {
      area.mediaPlayer()->state().togglePlayPause();
    }
    const qint64 from = seek ? 700 : 200;
    ASSERT_TRUE(waitUntil([&] { return c.value().playing && c.value().positionMs > from && c.value().positionMs < 1900; },
                          10000))
        << (seek ? "plays again after the seek" : "plays again after Play") << "; at " << c.value().positionMs
        << " playing " << c.value().playing;
    EXPECT_FALSE(area.mediaPlayer()->state().hasError());
  }
}

}  // namespace
