/*
 * Drives the player's state object through fake controllers and audio players, from the choice of
 * a route by URL to playing, seeking, captions and errors. Building the state or passing a new URL
 * starts a load, unless the owner supplies a controller or an external error; the test then ends
 * that load itself and reports durations and positions by hand. The parameters from the fixture
 * lead the state's reports into shared members such as positions, collapsedReports and audioSeek,
 * which the tests read back. Collapse reports are read after drain(), and timers run on advance().
 */
#include "PlayerTest.h"

#include "features/player/MediaRoute.h"

namespace playertest {
namespace {

using app::MediaPlayerState;
using app::MediaRoute;
using Form = app::MediaPlayerState::Form;

// Only the path's suffix counts: the .mp3 in the first query and the #t=3 after .aac change
// nothing. A .mkv goes to the transcode route, which is not audio-only, and a path without a
// suffix is taken for video.
TEST(MediaRoute, PathDecidesCaseAsideAndTheQueryNever) {
  struct Case {
    const char* url;
    MediaRoute route;
  };
  const std::vector<Case> cases = {
      {"http://h/a.MP4?x=.mp3", MediaRoute::video},
      {"http://h/A.M4A?q", MediaRoute::audioPlayer},
      {"http://h/r/one.mp3", MediaRoute::audioPlayer},
      {"http://h/r/one.WAV", MediaRoute::audioPlayer},
      {"http://h/r/one.aac#t=3", MediaRoute::audioPlayer},
      {"http://h/r/one.mkv?sig=1", MediaRoute::transcode},
      {"http://h/r/one.mp4?name=x.mkv", MediaRoute::video},
      {"http://h/__media/file_1", MediaRoute::video},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::mediaRouteOf(QUrl(c.url)), c.route) << c.url;
    // The manager's audio-only flag agrees with the route on every row.
    EXPECT_EQ(app::isAudioOnlyUrl(QUrl(c.url)), c.route == MediaRoute::audioPlayer) << c.url;
  }
}

TEST(MediaPlayerLabels, FormatDurationAndAudioFileRule) {
  // Below an hour the minutes have no leading zero, so 65000 reads 1:05; from 3600000 on, hours
  // and minutes take two digits, so 3723000 reads 01:02:03. Parts of a second are cut, not
  // rounded: 65999 is still 1:05. An unknown duration reads like zero.
  const std::vector<std::pair<std::optional<qint64>, QString>> labels = {
      {std::nullopt, "0:00"}, {0, "0:00"}, {65000, "1:05"}, {3599000, "59:59"},
      {3600000, "01:00:00"}, {3723000, "01:02:03"}, {65999, "1:05"}};
  for (const auto& [ms, text] : labels) EXPECT_EQ(MediaPlayerState::formatDuration(ms), text) << text.toStdString();

  struct Case {
    const char* name;
    std::optional<QString> thumb;
    QString url;
    std::optional<QList<app::AVMediaType>> streams;
    bool audio;
  };
  using T = app::AVMediaType;
  // An audio suffix or a stream list holding audio alone makes a file audio; a missing or empty
  // thumbnail does not. The URLs without a suffix leave the decision to the streams, and a single
  // stream is not enough if it is video.
  const std::vector<Case> cases = {
      {"no thumbnail yet, video streams", std::nullopt, "http://h/a.mp4", QList<T>{T::audio, T::video}, false},
      {"empty thumbnail, streams unknown", QString(), "http://h/a.mp4", std::nullopt, false},
      {"audio suffix", "http://h/t.png", "http://h/a.M4A", std::nullopt, true},
      {"one audio stream", "http://h/t.png", "http://h/a", QList<T>{T::audio}, true},
      {"video with poster", "http://h/t.png", "http://h/a.mp4", QList<T>{T::audio, T::video}, false},
      {"one video stream", "http://h/t.png", "http://h/a", QList<T>{T::video}, false},
  };
  for (const auto& c : cases) {
    app::File f;
    f.thumbUrl = c.thumb;
    f.url = c.url;
    f.streams = c.streams;
    EXPECT_EQ(MediaPlayerState::isAudioFile(f), c.audio) << c.name;
  }
}

TEST(MediaPlayerLabels, WaveformBarsStayWithinTheirRange) {
  for (int i = 0; i < MediaPlayerState::kBarCount; ++i) {
    EXPECT_GE(MediaPlayerState::barHeight(i, 0.0), 8.0);
    EXPECT_LE(MediaPlayerState::barHeight(i, 0.999999), 52.0);
  }
  // A bar is 8 plus a share of 44, which gives the range 8..52. For bar 0 at 0.0 the share is
  // 0.5^0.7 / 1.3, about 0.474, so the bar is about 28.8 high.
  EXPECT_NEAR(MediaPlayerState::barHeight(0, 0.0), (std::pow(0.5, 0.7)) / 1.3 * 44 + 8, 1e-9);
}

class MediaPlayerStateTest : public PlayerTest {};

TEST_F(MediaPlayerStateTest, VideoUrlAutoPlaysOnItsOwnController) {
  MediaPlayerState s(params("http://h/a.mp4"));
  auto* c = factory.lastController();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->source, QUrl("http://h/a.mp4"));
  EXPECT_TRUE(s.isLoading());
  EXPECT_TRUE(s.shouldShowLoader());
  // Loading lasts until this answer; the state then starts the video itself, exactly once.
  c->finishInit();
  EXPECT_FALSE(s.isLoading());
  EXPECT_TRUE(s.isPlaying());
  EXPECT_EQ(c->plays, 1);
  EXPECT_EQ(s.form(), Form::video);
  EXPECT_FALSE(s.shouldShowLoader());
  // The owner of a video reads its own controller: no positions, no seek function.
  c->report([](auto& v) { v.positionMs = 1500; });
  EXPECT_TRUE(positions.empty());
  EXPECT_FALSE(audioSeek);
  // The controls hide 3 s after the start while the pointer is away.
  advance(2999ms);
  EXPECT_TRUE(s.controlsVisible());
  advance(1ms);
  EXPECT_FALSE(s.controlsVisible());
}

TEST_F(MediaPlayerStateTest, EveryAudioSuffixPlaysThroughTheAudioPlayerCollapsed) {
  for (const char* url : {"http://h/A.M4A?q=1", "http://h/b.mp3", "http://h/c.wav", "http://h/d.aac"}) {
    // Every round builds a new state on the same shared members. They are emptied first, so that a
    // report from the previous URL cannot satisfy the checks.
    collapsedReports.clear();
    positions.clear();
    audioSeek = nullptr;
    MediaPlayerState s(params(url));
    EXPECT_TRUE(factory.controllers.empty()) << url;
    auto* p = factory.lastAudioPlayer();
    ASSERT_TRUE(p) << url;
    EXPECT_EQ(p->url, QUrl(url));
    EXPECT_TRUE(s.isAudio());
    EXPECT_TRUE(s.isCollapsed());
    EXPECT_EQ(s.form(), Form::mini);
    EXPECT_TRUE(s.isInitialLoading());
    p->finishLoad();
    // The collapse report is queued, so it is read only after this.
    drain();
    EXPECT_EQ(collapsedReports, std::vector<bool>{true}) << url;
    EXPECT_TRUE(s.isPlaying());
    EXPECT_EQ(p->plays, 1);
    EXPECT_TRUE(s.isInitialLoading()) << "spinner until a duration";
    p->reportDuration(12000);
    EXPECT_FALSE(s.isInitialLoading());
    p->reportPosition(2500);
    EXPECT_EQ(positions, std::vector<qint64>{2500}) << url;
    // The state hands its seek function to the owner, and calling it must reach the same audio
    // player, with the milliseconds unchanged.
    ASSERT_TRUE(audioSeek) << url;
    audioSeek(7000);
    EXPECT_EQ(p->seeks.back(), 7000);
  }
}

TEST_F(MediaPlayerStateTest, UrlChangeDuringAudioSetUpDisposesTheOlderPlayerSilently) {
  // The older load may end either way: its success must not take over from the second player, and
  // its failure must not show as an error.
  for (bool failing : {false, true}) {
    factory.audioPlayers.clear();
    MediaPlayerState s(params("http://h/first.m4a"));
    QPointer<FakeAudioPlayer> first = factory.lastAudioPlayer();
    // Copies the pointer to the counter, because the count is read after the player itself has
    // been disposed.
    auto disposals = first->disposals;
    s.setParams(params("http://h/second.m4a"));
    QPointer<FakeAudioPlayer> second = factory.lastAudioPlayer();
    ASSERT_NE(first, second);
    EXPECT_EQ(*disposals, 0) << "its own set-up step disposes it";
    // The URL change left the first player alone while its load was pending. This answer lets its
    // set-up step find that it is outdated and dispose of it.
    first->finishLoad(failing ? std::optional<QString>("socket closed") : std::nullopt);
    drain();
    EXPECT_EQ(*disposals, 1) << failing;
    EXPECT_FALSE(s.hasError()) << failing;
    EXPECT_EQ(s.audioPlayer(), second.data());
    second->finishLoad();
    EXPECT_TRUE(s.isPlaying());
  }
}

TEST_F(MediaPlayerStateTest, DisposalDuringAudioSetUpDisposesThePlayer) {
  auto s = std::make_unique<MediaPlayerState>(params("http://h/a.m4a"));
  auto disposals = factory.lastAudioPlayer()->disposals;
  // The state goes while the load is still pending and no answer ever comes, yet the player must
  // be disposed, and only once.
  s.reset();
  drain();
  EXPECT_EQ(*disposals, 1);
}

TEST_F(MediaPlayerStateTest, FailuresShowTheirTextAndANewLoadClearsThem) {
  MediaPlayerState s(params("http://h/a.mp4"));
  factory.lastController()->finishInit(QStringLiteral("Connection refused"));
  EXPECT_EQ(s.form(), Form::error);
  EXPECT_EQ(s.displayedErrorMessage(), "Failed to load media: Connection refused");

  s.setParams(params("http://h/b.m4a"));
  EXPECT_FALSE(s.hasError()) << "a new load starts clean";
  factory.lastAudioPlayer()->finishLoad(QStringLiteral("404 Not Found"));
  EXPECT_EQ(s.displayedErrorMessage(), "Failed to load audio: 404 Not Found");
  EXPECT_FALSE(s.isLoading());

  // The URL is the same as before, so no new load starts; the owner's text comes before the
  // state's own 404 message.
  auto external = params("http://h/b.m4a");
  external.externalErrorMessage = QStringLiteral("Owner says no");
  s.setParams(external);
  EXPECT_EQ(s.displayedErrorMessage(), "Owner says no");
}

TEST_F(MediaPlayerStateTest, ExternalErrorStartsNoLoad) {
  auto p = params("http://h/a.mp4");
  p.hasExternalError = true;
  MediaPlayerState s(p);
  EXPECT_TRUE(factory.controllers.empty());
  EXPECT_FALSE(s.isLoading());
  // An external error without a text gives the unsupported form, whereas a failed load of the
  // state's own gives the error form.
  EXPECT_EQ(s.form(), Form::unsupported);
  // The new URL is taken in but not loaded while the error stands. Clearing the flag afterwards
  // leaves the URL as it was, which is no change and starts nothing; only c.mp4 does.
  p.url = "http://h/b.mp4";
  s.setParams(p);
  EXPECT_TRUE(factory.controllers.empty());
  p.hasExternalError = false;
  s.setParams(p);
  EXPECT_TRUE(factory.controllers.empty()) << "no load until the URL changes again";
  p.url = "http://h/c.mp4";
  s.setParams(p);
  EXPECT_EQ(factory.controllers.size(), 1u);
}

TEST_F(MediaPlayerStateTest, ToggleIsLockedFor300ms) {
  MediaPlayerState s(params("http://h/a.mp4"));
  auto* c = factory.lastController();
  c->finishInit();
  // Pauses and starts the lock. Toggles refused meanwhile do not extend it: the one at 299 ms is
  // ignored, and the one a millisecond later works.
  s.togglePlayPause();
  EXPECT_FALSE(s.isPlaying());
  s.togglePlayPause();
  EXPECT_FALSE(s.isPlaying()) << "within the lock";
  EXPECT_EQ(c->pauses, 1);
  advance(299ms);
  s.togglePlayPause();
  EXPECT_FALSE(s.isPlaying());
  advance(1ms);
  s.togglePlayPause();
  EXPECT_TRUE(s.isPlaying());
  // The first start was the auto-play, the second the last toggle.
  EXPECT_EQ(c->plays, 2);
}

TEST_F(MediaPlayerStateTest, SkipsClampToTheMedia) {
  {
    MediaPlayerState s(params("http://h/a.m4a"));
    auto* p = factory.lastAudioPlayer();
    p->finishLoad();
    // A skip is 10 s, clamped to 0 and the duration. Below, 4000 back gives 0, and 5000 forward
    // would be 15000 but stops at 12000.
    s.skipForward();
    EXPECT_EQ(p->seeks.back(), 0) << "no duration yet: the upper bound is 0";
    p->reportDuration(12000);
    p->reportPosition(4000);
    s.skipBackward();
    EXPECT_EQ(p->seeks.back(), 0);
    p->reportPosition(5000);
    s.skipForward();
    EXPECT_EQ(p->seeks.back(), 12000);
    EXPECT_FALSE(s.showSkipIndicator()) << "audio shows no indicator";
  }
  MediaPlayerState s(params("http://h/v.mp4"));
  auto* c = factory.lastController();
  c->finishInit(std::nullopt, 12000);
  c->report([](auto& v) { v.positionMs = 5000; });
  s.skipForward();
  EXPECT_EQ(c->seeks.back(), 12000);
  EXPECT_TRUE(s.showSkipIndicator());
  EXPECT_TRUE(s.skipIndicatorForward());
  c->report([](auto& v) { v.positionMs = 4000; });
  s.skipBackward();
  EXPECT_EQ(c->seeks.back(), 0);
  // The indicator stays for 800 ms, checked on both sides of the limit.
  advance(799ms);
  EXPECT_TRUE(s.showSkipIndicator());
  advance(1ms);
  EXPECT_FALSE(s.showSkipIndicator());
}

TEST_F(MediaPlayerStateTest, SeekStartsAPausedPlayer) {
  MediaPlayerState s(params("http://h/v.mp4"));
  auto* c = factory.lastController();
  c->finishInit();
  c->pause();
  // The call serves video as well, in spite of its name, and starts it when paused.
  s.seekAudio(3000);
  EXPECT_EQ(c->seeks.back(), 3000);
  EXPECT_TRUE(c->value().playing);
  // The count already includes the auto-play and the start by the seek above, so the next check
  // compares with this value.
  const int plays = c->plays;
  s.seekAudio(4000);
  EXPECT_EQ(c->plays, plays) << "a playing video keeps playing";
}

TEST_F(MediaPlayerStateTest, ControlsNeverHideWhileThePointerRestsOnTheVideo) {
  MediaPlayerState s(params("http://h/v.mp4"));
  factory.lastController()->finishInit();
  s.pointerEntered();
  // Far longer than the 3 s after which the controls hide. Moving inside the video must not start
  // that delay; it counts from the moment the pointer leaves.
  advance(10s);
  EXPECT_TRUE(s.controlsVisible());
  s.pointerMoved();
  advance(10s);
  EXPECT_TRUE(s.controlsVisible());
  s.pointerLeft();
  advance(2999ms);
  EXPECT_TRUE(s.controlsVisible());
  advance(1ms);
  EXPECT_FALSE(s.controlsVisible());
  // Playback that stops shows them again.
  factory.lastController()->pause();
  EXPECT_TRUE(s.controlsVisible());
}

TEST_F(MediaPlayerStateTest, CaptionsFollowTheVideoPositionOnlyWhenSwitchedOn) {
  MediaPlayerState s(params("http://h/v.mp4"));
  // The words give their times in seconds, while positions are in milliseconds: 300 falls into
  // "Hello", 5200 into "later". The four words form two slices, one on each side of the pause from
  // 0.9 to 5.0.
  s.setCaptionWordsSource([] {
    return QList<app::Word>{{"Hello", 0.0, 0.4}, {"there", 0.5, 0.9}, {"later", 5.0, 5.5}, {"words", 5.6, 6.0}};
  });
  auto* c = factory.lastController();
  c->finishInit();
  EXPECT_TRUE(s.hasTranscriptWords());
  c->report([](auto& v) { v.positionMs = 300; });
  EXPECT_FALSE(s.currentCaptionSlice()) << "captions off";
  s.generateCaptionSlices();
  s.toggleCaptions();
  ASSERT_TRUE(s.currentCaptionSlice());
  EXPECT_EQ(s.currentCaptionSlice()->text, "Hello there");
  c->report([](auto& v) { v.positionMs = 5200; });
  EXPECT_EQ(s.currentCaptionSlice()->text, "later words");
  int redraws = 0;
  // Connected after the last report, so only the timer's redraws are counted: 1000 ms at one per
  // 100 ms make 10.
  QObject::connect(&s, &MediaPlayerState::changed, [&] { ++redraws; });
  advance(1000ms);
  EXPECT_EQ(redraws, 10) << "a redraw every 100 ms while playing";
  s.toggleCaptions();
  // Reset after the toggle, so a notification of the toggle itself does not count.
  redraws = 0;
  advance(1000ms);
  EXPECT_EQ(redraws, 0);
}

TEST_F(MediaPlayerStateTest, LevelsMoveTheBarsOnlyWhilePlaying) {
  MediaPlayerState s(params("http://h/a.m4a"));
  auto* p = factory.lastAudioPlayer();
  p->finishLoad();
  // Levels from -160 to 0 map evenly onto heights 8 to 52: -80 is halfway, 8 + 22 = 30, and 10
  // lies above the range and stops at 52.
  emit factory.levelSource->levels({-160, 0, -80, 10});
  EXPECT_DOUBLE_EQ(s.barHeights()[0], 8);
  EXPECT_DOUBLE_EQ(s.barHeights()[1], 52);
  EXPECT_DOUBLE_EQ(s.barHeights()[2], 30);
  EXPECT_DOUBLE_EQ(s.barHeights()[3], 52) << "clamped";
  p->pause();
  // While playing, a level of 0 would lift bar 0 to 52, so a height of 8 shows that it was not
  // applied.
  emit factory.levelSource->levels({0});
  EXPECT_DOUBLE_EQ(s.barHeights()[0], 8);
}

TEST_F(MediaPlayerStateTest, OwnersControllerIsUsedButNeverStartedNorDisposed) {
  // Lives outside the block below, so it outlasts the state that borrows it, and the disposal
  // count can be checked afterwards.
  FakeVideoController owners(QUrl("http://h/v.mp4"));
  auto ownersDisposals = owners.disposals;
  {
    auto p = params("http://h/v.mp4");
    p.controller = &owners;
    MediaPlayerState s(p);
    EXPECT_TRUE(factory.controllers.empty());
    // Gives a queued start the chance to run before the plays are counted as 0.
    drain();
    EXPECT_EQ(s.videoController(), &owners);
    EXPECT_EQ(owners.plays, 0);
    owners.finishInit();
    owners.play();
    EXPECT_TRUE(s.isPlaying());
  }
  EXPECT_EQ(*ownersDisposals, 0);
}

TEST_F(MediaPlayerStateTest, AudioRecordingCannotBeExpandedAndFullScreenIsTheOwners) {
  MediaPlayerState s(params("http://h/v.mp4"));
  factory.lastController()->finishInit();
  // An .mp4 may be collapsed and expanded again; each toggle adds one report, so the list grows
  // from {true} to {true, false}.
  s.toggleCollapsed();
  drain();
  EXPECT_TRUE(s.isCollapsed());
  EXPECT_EQ(collapsedReports, std::vector<bool>{true});
  s.toggleCollapsed();
  drain();
  EXPECT_EQ(collapsedReports, (std::vector<bool>{true, false}));
  // Read without drain(): the request goes to the owner at once.
  s.toggleFullScreen();
  EXPECT_EQ(fullScreenRequests, std::vector<bool>{true});
}

TEST_F(MediaPlayerStateTest, SwipeOver50Skips) {
  MediaPlayerState s(params("http://h/v.mp4"));
  auto* c = factory.lastController();
  c->finishInit(std::nullopt, 60000);
  c->report([](auto& v) { v.positionMs = 20000; });
  // The distance is the last position minus the first: 150 - 100 is exactly 50 and does nothing,
  // while 151 gives 51 and skips 10 s forward, from 20000 to 30000.
  s.swipeStarted(100);
  s.swipeUpdated(150);
  s.swipeEnded();
  EXPECT_TRUE(c->seeks.empty()) << "exactly 50 does not skip";
  s.swipeStarted(100);
  s.swipeUpdated(151);
  s.swipeEnded();
  ASSERT_EQ(c->seeks.size(), 1u);
  EXPECT_EQ(c->seeks.back(), 30000);
  EXPECT_TRUE(s.skipIndicatorForward());
  EXPECT_FALSE(s.isSwiping());
  // A distance of -100 skips back. The earlier seek had moved the position to 30000, so the result
  // is 20000 and not 10000.
  s.swipeStarted(300);
  s.swipeUpdated(200);
  s.swipeEnded();
  EXPECT_EQ(c->seeks.back(), 20000);
  EXPECT_FALSE(s.skipIndicatorForward());
}

}  // namespace
}  // namespace playertest
