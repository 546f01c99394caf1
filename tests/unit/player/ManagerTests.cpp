/*
 * Checks how the player manager turns a URL into a video controller or an audio-only, collapsed
 * state, how it routes seeks and positions, and how the widget around the player works out its
 * place and size. The fixtures build on PlayerTest, whose factory hands out fakes: a test starts a
 * load through the manager and then decides itself when it finishes, fails or reports. Queued work
 * is checked after drain(), and animations are moved on with advance(). The last group joins
 * manager, library and widget, so that positions and requests travel from the player to the
 * manager and back into the geometry.
 */
#include "PlayerTest.h"

#include "features/player/VideoPlayerManager.h"
#include "features/player/VideoPlayerWidget.h"

#include <QPushButton>
#include <QTest>

namespace playertest {
namespace {

using app::VideoPlayerInputs;
using app::VideoPlayerManager;
using app::VideoPlayerWidget;
using std::chrono::microseconds;

class ManagerTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    QObject::connect(&manager, &VideoPlayerManager::changed, [this] { ++notified; });
    QObject::connect(&manager.positionNotifier(), &app::PositionNotifier::changed,
                     [this](microseconds v) { heard.push_back(v); });
  }
  // Both vectors stand before the manager because its callbacks write to them: members are built
  // in order and destroyed in reverse, so they exist for as long as the manager does.
  std::vector<app::VideoController*> initialized;
  std::vector<bool> playing;
  VideoPlayerManager manager{[this](app::VideoController* c) { initialized.push_back(c); },
                             [this](bool p) { playing.push_back(p); }};
  int notified = 0;
  std::vector<microseconds> heard;
};

// The first URL carries two suffixes, .MP4 in its path and .mp3 in its query; the path decides,
// case aside, so a controller is made. The second one ends in .M4A, which drops that controller
// and collapses the player without making another.
TEST_F(ManagerTest, PathDecidesAudioOnly) {
  manager.initializeController("http://h/A.MP4?x=.mp3");
  ASSERT_TRUE(manager.videoController());
  EXPECT_FALSE(manager.isAudioOnly());
  EXPECT_FALSE(manager.isPlayerCollapsed());

  manager.initializeController("http://h/a.M4A");
  EXPECT_TRUE(manager.isAudioOnly());
  EXPECT_TRUE(manager.isPlayerCollapsed());
  EXPECT_FALSE(manager.videoController());
  drain();
  // The factory keeps its entry after the object is gone, so the size stays 1 while the pointer in
  // it is null.
  EXPECT_EQ(factory.controllers.size(), 1u);
  EXPECT_TRUE(factory.controllers[0].isNull()) << "the first controller was disposed";
}

TEST_F(ManagerTest, CollapseAndFullScreenFlags) {
  manager.initializeController("http://h/a.m4a");
  drain();
  // Drops what the load itself announced, so that the counts below belong to the setter calls
  // alone.
  notified = 0;
  manager.setPlayerCollapsed(false);
  drain();
  EXPECT_TRUE(manager.isPlayerCollapsed()) << "audio only stays collapsed";
  EXPECT_EQ(notified, 0);
  manager.setPlayerCollapsed(true);
  EXPECT_EQ(notified, 0) << "queued";
  drain();
  EXPECT_EQ(notified, 1) << "(true) notifies even when already collapsed";

  notified = 0;
  manager.setFullScreen(true);
  // Repeating the value changes nothing and is not announced. Full screen notifies directly,
  // unlike the collapsed flag, so no drain() is needed before the count.
  manager.setFullScreen(true);
  EXPECT_EQ(notified, 1) << "at once, and once";
  EXPECT_TRUE(manager.isFullScreen());
}

TEST_F(ManagerTest, SeekGoesToTheAudioPlayerOnceRegisteredElseTheVideo) {
  manager.initializeController("http://h/a.m4a");
  // With audio there is no controller, and no callback is registered yet. The position is not kept
  // for later either: after registration the list holds the 12'345'678 alone.
  manager.seekTo(microseconds(5'000'000));  // nothing to seek yet
  std::vector<microseconds> seeks;
  manager.registerAudioSeekCallback([&](microseconds at) { seeks.push_back(at); });
  manager.seekTo(microseconds(12'345'678));
  EXPECT_EQ(seeks, std::vector<microseconds>{microseconds(12'345'678)});

  // Loading another URL drops the audio callback, so the next seek goes to the video controller.
  // That one counts in milliseconds: 3'000'000 microseconds arrive as 3000.
  manager.initializeController("http://h/v.mp4");
  auto* c = factory.lastController();
  c->finishInit();
  c->pause();
  manager.seekTo(microseconds(3'000'000));
  EXPECT_EQ(c->seeks.back(), 3000);
  EXPECT_TRUE(c->value().playing) << "a paused video starts on seek";
  EXPECT_TRUE(seeks.size() == 1) << "the audio callback went with the reset";
}

TEST_F(ManagerTest, SeeksPastTheEndLandOnTheEnd) {
  manager.initializeController("http://h/v.mp4");
  auto* c = factory.lastController();
  // The second argument is the media's length in milliseconds. Seeks are clamped to 0..2000 here:
  // 8000 lands on 2000, -300 on 0, and 1500 passes unchanged.
  c->finishInit(std::nullopt, 2000);
  struct Case {
    const char* name;
    qint64 askedMs;
    qint64 landedMs;
  };
  for (const Case& k : std::vector<Case>{{"a time link past a 2 s clip", 8000, 2000}, {"inside", 1500, 1500}, {"before the start", -300, 0}}) {
    manager.seekTo(std::chrono::milliseconds(k.askedMs));
    EXPECT_EQ(c->seeks.back(), k.landedMs) << k.name;
  }
}

TEST_F(ManagerTest, OnlyTheLatestControllerIsSetUp) {
  manager.initializeController("http://h/one.mp4");
  QPointer<FakeVideoController> first = factory.lastController();
  // The callback is moved out of the fake before the second load disposes it, so the test can
  // still fire it later, as a slow back end would.
  auto firstInit = std::move(first->pendingInit);
  manager.initializeController("http://h/two.mp4");
  auto* second = factory.lastController();
  drain();
  EXPECT_TRUE(first.isNull()) << "disposed";
  if (firstInit) firstInit(std::nullopt);  // a late answer of the first
  second->finishInit();
  // The stale answer must leave no trace: had it been accepted, there would be two entries or the
  // wrong one.
  ASSERT_EQ(initialized.size(), 1u);
  EXPECT_EQ(initialized[0], second);
  EXPECT_EQ(second->plays, 1) << "auto-plays";
}

TEST_F(ManagerTest, ControllerNotificationsAndTheEnd) {
  manager.initializeController("http://h/v.mp4");
  auto* c = factory.lastController();
  c->finishInit();
  // Whatever the start-up reported is dropped, so the two reports below can be counted from zero.
  playing.clear();
  notified = 0;
  // The report changes the position while the video plays: 1500 ms reach the notifier as 1'500'000
  // microseconds, and the playing callback hears true.
  c->report([](auto& v) { v.positionMs = 1500; });
  EXPECT_EQ(manager.positionNotifier().value(), microseconds(1'500'000));
  EXPECT_EQ(playing, std::vector<bool>{true});
  c->report([](auto& v) {
    v.playing = false;
    v.completed = true;
  });
  EXPECT_EQ(playing, std::vector<bool>{true}) << "completed, not playing: no playing change";
  EXPECT_EQ(notified, 2) << "yet listeners hear both";

  // The position still stands at 1500 ms here, so the single zero that follows must have been
  // announced by the reset itself.
  heard.clear();
  manager.resetState();
  EXPECT_EQ(manager.positionNotifier().value(), microseconds(0));
  EXPECT_EQ(heard, std::vector<microseconds>{microseconds(0)});
  EXPECT_FALSE(manager.videoController());
}

TEST_F(ManagerTest, FailedInitialisationReachesTheErrorForm) {
  manager.initializeController("http://h/broken.mp4");
  factory.lastController()->finishInit(QStringLiteral("Connection refused"));
  ASSERT_TRUE(manager.loadError());
  EXPECT_EQ(*manager.loadError(), "Failed to load media: Connection refused");
  // The player shows it instead of spinning for ever.
  auto p = params("http://h/broken.mp4");
  // A state that is given its owner's controller starts no load of its own, so the failure has to
  // reach it through ownerLoadError.
  p.controller = manager.videoController();
  p.ownerLoadError = manager.loadError();
  app::MediaPlayerState s(p);
  EXPECT_EQ(s.form(), app::MediaPlayerState::Form::error);
  EXPECT_FALSE(s.shouldShowLoader());
}

// Each row varies an area of 1000 x 800 with a top offset of 50. There 16:9 would be 562.5 high,
// so the cap of 40 % of 800 gives 320. In the narrow rows a width of 300 gives 168.75, raised to
// 26 % or 208; 600 gives 337.5, cut to 35 % or 280; 440 gives 247.5, which lies between the two
// and stays.
TEST(PlayerArea, LayoutRules) {
  struct Case {
    const char* name;
    VideoPlayerInputs in;
    // The radius follows the drag within 0..24: 10 gives 10, 40 is cut to 24 and -15 gives 0. The
    // scale is 1.01 for the expanded player in its window and 1.0 when it is full screen,
    // collapsed or audio.
    double height, top, radius, scale;
  };
  auto base = [] {
    VideoPlayerInputs in;
    in.availableWidth = 1000;
    in.availableHeight = 800;
    in.topOffset = 50;
    return in;
  };
  // Edits a fresh copy of the base, so no row can affect another.
  auto with = [&](std::function<void(VideoPlayerInputs&)> edit) {
    VideoPlayerInputs in = base();
    edit(in);
    return in;
  };
  const std::vector<Case> cases = {
      {"wide: 16:9 capped at 40 %", base(), 320, 50, 0, 1.01},
      {"full screen ignores topOffset", with([](auto& in) { in.isFullScreen = true; }), 800, 0, 0, 1.0},
      {"collapsed: topOffset + 72", with([](auto& in) { in.isPlayerCollapsed = true; }), 122, 0, 0, 1.0},
      {"audio: topOffset + 72", with([](auto& in) { in.isAudio = true; }), 122, 0, 0, 1.0},
      {"given video height", with([](auto& in) { in.videoHeight = 300.0; }), 300, 50, 0, 1.01},
      {"desktop: top edge 0", with([](auto& in) { in.isDesktopLayout = true; }), 320, 0, 0, 1.01},
      {"narrow: at least 26 %", with([](auto& in) { in.availableWidth = 300; }), 208, 50, 0, 1.01},
      {"narrow: at most 35 %", with([](auto& in) { in.availableWidth = 600; }), 280, 50, 0, 1.01},
      {"narrow: natural between", with([](auto& in) { in.availableWidth = 440; }), 247.5, 50, 0, 1.01},
      {"wide: natural below the cap", with([](auto& in) {
         // A width of 640 gives 360 at 16:9. The height of 1000 lifts the 40 % cap to 400, so the
         // natural height stands; at 800 the cap of 320 would have cut it.
         in.availableWidth = 640;
         in.availableHeight = 1000;
       }),
       360, 50, 0, 1.01},
      {"drag 40: radius 24", with([](auto& in) { in.dragOffset = 40; }), 320, 50, 24, 1.01},
      {"drag 10: radius 10", with([](auto& in) { in.dragOffset = 10; }), 320, 50, 10, 1.01},
      {"negative drag: square", with([](auto& in) { in.dragOffset = -15; }), 320, 50, 0, 1.01},
      {"collapsed: square whatever the drag", with([](auto& in) {
         in.isPlayerCollapsed = true;
         in.dragOffset = 40;
       }),
       122, 0, 0, 1.0},
  };
  for (const auto& c : cases) {
    // The comparison allows a few units in the last place, so products such as 26 % of 800 need
    // not be exact to the bit.
    EXPECT_DOUBLE_EQ(VideoPlayerWidget::calculateHeight(c.in), c.height) << c.name;
    EXPECT_DOUBLE_EQ(VideoPlayerWidget::calculateTopPosition(c.in), c.top) << c.name;
    EXPECT_DOUBLE_EQ(VideoPlayerWidget::calculateCurrentBorderRadius(c.in), c.radius) << c.name;
    EXPECT_DOUBLE_EQ(VideoPlayerWidget::calculateScale(c.in), c.scale) << c.name;
  }
}

// The arguments are the requested collapsed state, whether the screen takes the recording for
// audio, and the loaded file, if any. Expanding is refused for audio, whether the file's streams
// or the flag say so.
TEST(PlayerArea, CollapseGuard) {
  app::File video;
  video.url = "http://h/v.mp4";
  video.thumbUrl = "http://h/t.png";
  app::File noThumbnail = video;
  noThumbnail.thumbUrl.reset();
  EXPECT_TRUE(VideoPlayerWidget::collapseRequestAllowed(false, false, noThumbnail))
      << "a new recording has no thumbnail yet and is a video all the same";
  // The URL keeps its .mp4 and the thumbnail stays, so the refusal can only come from the stream
  // list.
  app::File audioOnly = video;
  audioOnly.streams = QList<app::AVMediaType>{app::AVMediaType::audio};
  EXPECT_FALSE(VideoPlayerWidget::collapseRequestAllowed(false, false, audioOnly)) << "only an audio stream";
  EXPECT_TRUE(VideoPlayerWidget::collapseRequestAllowed(true, false, noThumbnail)) << "collapsing always passes";
  EXPECT_TRUE(VideoPlayerWidget::collapseRequestAllowed(false, false, video));
  EXPECT_FALSE(VideoPlayerWidget::collapseRequestAllowed(false, true, video)) << "the screen found it audio";
  // Differs from the line above only in the file: without one to judge, the audio flag alone does
  // not block expanding.
  EXPECT_TRUE(VideoPlayerWidget::collapseRequestAllowed(false, true, std::nullopt)) << "no file loaded yet";
}

}  // namespace
}  // namespace playertest

namespace playertest {
namespace {

class PlayerAreaTest : public PlayerTest {};

TEST_F(PlayerAreaTest, AnimatesOnlyRightAfterAFlagChange) {
  QWidget window;
  window.resize(1000, 800);
  window.show();
  app::VideoPlayerManager manager({}, {});
  app::VideoPlayerWidget area(manager, nullptr, nullptr, &window);
  VideoPlayerInputs in;
  in.url = "http://h/v.mp4";
  in.availableWidth = 1000;
  in.availableHeight = 800;
  in.topOffset = 50;
  area.setInputs(in);
  EXPECT_EQ(area.animationDurationMs(), 0);
  // The geometry includes the scale: 320 x 1.01 is 323.2, and whole pixels need the tolerance.
  EXPECT_NEAR(area.geometry().height(), 320 * 1.01, 1);

  in.isPlayerCollapsed = true;
  area.setInputs(in);
  EXPECT_EQ(area.animationDurationMs(), 300);
  // A third of the 300 ms has passed. A linear run from 323 to 122 would stand at 256, while
  // ease-out cubic has covered 1 - (2/3)^3, about 70 %, and stands near 182.
  advance(100ms);
  const int midway = area.geometry().height();
  EXPECT_LT(midway, 323);
  EXPECT_GT(midway, 122);
  // Ease-out cubic: past the linear share early on.
  EXPECT_LT(midway, 323 - (323 - 122) / 3);
  // Together 350 ms, past the end of the animation, so the height is exactly the offset of 50 plus
  // 72.
  advance(250ms);
  EXPECT_EQ(area.geometry().height(), 122);
  EXPECT_EQ(area.geometry().top(), 0);

  in.dragOffset = 40;  // no flag changed: no animation
  area.setInputs(in);
  EXPECT_EQ(area.animationDurationMs(), 0);
  // Expanding is a flag change and animates again. The drag of 40 shows only now, because a
  // collapsed player is square; 400 ms let the radius settle at its limit.
  in.isPlayerCollapsed = false;
  area.setInputs(in);
  advance(400ms);
  EXPECT_DOUBLE_EQ(area.currentRadius(), 24);
}

}  // namespace
}  // namespace playertest

#include "config.h"
#include "features/library/LibraryProvider.h"
#include "services/Preferences.h"
#include "features/player/MediaPlayer.h"
#include "services/ApiClient.h"
#include "utils/Logger.h"

#include <QCoroTask>

namespace playertest {
namespace {

class PlayerAreaWiringTest : public PlayerTest {
 protected:
  // The library's client needs a configuration: nothing here is sent.
  static void SetUpTestSuite() {
    // The variables are set before initialize() so that it finds them.
    qputenv(qPrintable(app::Config::variableName(app::ConfigKey::authBaseUrlV2)), "http://127.0.0.1:9/v2");
    qputenv(qPrintable(app::Config::variableName(app::ConfigKey::remoteConfigUrl)), "http://127.0.0.1:9/remote.json");
    app::Config::resetForTesting();
    // Blocks in an event loop until the coroutine is done, so the configuration is ready before
    // the first test builds its client.
    QCoro::waitFor(app::Config::initialize());
    // It turned every log record on, onto the console: only trouble, please.
    app::Logger::setRootLevel(app::Logger::Level::warning);
  }
  void SetUp() override {
    PlayerTest::SetUp();
    window.resize(1000, 800);
    window.show();
    in.availableWidth = 1000;
    in.availableHeight = 800;
    in.topOffset = 50;
  }
  // Builds the widget on first use and returns the same one afterwards, so a test can still change
  // the inputs before it exists.
  app::VideoPlayerWidget& area() {
    if (!area_) area_ = std::make_unique<app::VideoPlayerWidget>(manager, &library, nullptr, &window);
    return *area_;
  }
  // The manager gets the URL first, so its controller already exists when the widget sets up the
  // player, which must take that one instead of making its own.
  void open(const QString& url) {
    in.url = url;
    manager.initializeController(url);
    area().setInputs(in);
    drain();
  }

  QWidget window;
  app::ApiClient client;
  app::LibraryProvider library{app::Preferences::shared(), &client};
  VideoPlayerManager manager{{}, {}};
  VideoPlayerInputs in;
  // Owned here although it is also the window's child. As the last member it is destroyed first,
  // which takes it out of the window before the window deletes its children, and while the manager
  // and library it was given still exist.
  std::unique_ptr<app::VideoPlayerWidget> area_;
};

TEST_F(PlayerAreaWiringTest, AudioPositionsAndSeeksGoThroughTheManager) {
  open("http://h/r/call.mp3");
  EXPECT_TRUE(manager.isAudioOnly());
  // The manager makes no controller for audio. The player inside the widget creates this audio
  // player, sends its positions to the manager and registers its seek function there.
  auto* audio = factory.lastAudioPlayer();
  ASSERT_TRUE(audio) << "the player plays .mp3 through its audio player";
  audio->finishLoad();
  audio->reportDuration(60000);
  audio->reportPosition(4200);
  EXPECT_EQ(manager.positionNotifier().value(), std::chrono::milliseconds(4200));
  ASSERT_TRUE(manager.hasAudioSeekCallback());
  manager.seekTo(std::chrono::milliseconds(33000));
  EXPECT_EQ(audio->seeks.back(), 33000) << "the transcript's jump reaches the audio player";
  advance(400ms);
  EXPECT_EQ(area().geometry().height(), 122) << "collapsed: topOffset + 72";
}

TEST_F(PlayerAreaWiringTest, PlayerRequestsReachTheManagerAndTheLibrary) {
  open("http://h/v.mp4");
  auto* player = area().mediaPlayer();
  ASSERT_TRUE(player);
  EXPECT_EQ(player->state().videoController(), manager.videoController()) << "the manager's controller";
  factory.lastController()->finishInit();
  drain();

  // The request goes from the player's state through the widget to the manager, whose flag then
  // comes back as the collapsed geometry. The drain() lets queued steps run before the flag is
  // read.
  player->state().toggleCollapsed();
  drain();
  EXPECT_TRUE(manager.isPlayerCollapsed());
  advance(400ms);
  EXPECT_EQ(area().geometry().height(), 122);
  EXPECT_EQ(player->currentForm()->objectName(), "miniForm");

  player->state().toggleCollapsed();
  drain();
  EXPECT_FALSE(manager.isPlayerCollapsed());
  // One request must arrive in two places, the library and the manager, and return to the player
  // as a parameter.
  player->state().toggleFullScreen();
  drain();
  EXPECT_TRUE(library.isFullScreen());
  EXPECT_TRUE(manager.isFullScreen());
  advance(400ms);
  EXPECT_EQ(area().geometry(), QRect(0, 0, 1000, 800)) << "full screen fills the area";
  EXPECT_TRUE(player->state().params().isFullScreen);
  player->state().toggleFullScreen();
  drain();
  EXPECT_FALSE(library.isFullScreen());
}

TEST_F(PlayerAreaWiringTest, ConnectionErrorTakesThePlayersPlace) {
  int retries = 0;
  // Set before open(), so the error is already part of the first inputs the widget gets.
  in.hasConnectionError = true;
  in.onRetry = [&] { ++retries; };
  open("http://h/v.mp4");
  EXPECT_TRUE(area().showsConnectionError());
  auto* retry = area().findChild<QPushButton*>("tryAgainButton");
  ASSERT_TRUE(retry);
  QTest::mouseClick(retry, Qt::LeftButton);
  EXPECT_EQ(retries, 1);
  // The click only calls onRetry. The test, as the owner, then clears the flag and passes the
  // inputs again, and that must bring the player back, visible.
  in.hasConnectionError = false;
  area().setInputs(in);
  EXPECT_FALSE(area().showsConnectionError());
  ASSERT_TRUE(area().mediaPlayer());
  EXPECT_TRUE(area().mediaPlayer()->isVisible());
}

}  // namespace
}  // namespace playertest
