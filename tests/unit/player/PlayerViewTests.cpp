/*
 * Drives the player's widgets with synthetic mouse and pointer events and checks what comes out at
 * the fake controllers, the shared MediaPlayerState and the owner's callbacks. The fixture opens a
 * MediaPlayer inside a shown window; the tests then find child widgets by object name and send
 * them clicks, drags, enter and leave events. Delays and fades run on the virtual clock, so a test
 * moves time with advance(), which also drains posted events. A video has to be initialised by its
 * fake controller, as openVideo() does, before clicks on the progress bar turn into seeks.
 */
#include "PlayerTest.h"

#include "features/player/AudioForm.h"
#include "features/player/ErrorForm.h"
#include "features/player/HighlightedCaption.h"
#include "features/player/SkipIndicator.h"
#include "features/player/MediaPlayer.h"
#include "features/player/MiniForm.h"
#include "features/player/PlayerButton.h"
#include "features/player/SpeedSheet.h"
#include "features/player/VideoForm.h"
#include "features/player/VideoProgressBar.h"
#include "features/player/WaveformView.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QDir>
#include <QEnterEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace playertest {
namespace {

using app::MediaPlayer;
using app::MediaPlayerState;
using Form = app::MediaPlayerState::Form;

// A shown window holding the media player, on a virtual clock with fakes.
class PlayerViewTest : public PlayerTest {
 protected:
  void SetUp() override {
    // The base goes first so that the virtual clock is current before a widget that could start a
    // timer exists.
    PlayerTest::SetUp();
    app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
    window = std::make_unique<QWidget>();
    window->resize(800, 600);
    window->show();
  }
  void TearDown() override {
    // The window owns the players opened in it, so this destroys them while the virtual clock is
    // still installed. The base then drains what they posted and takes the clock away.
    window.reset();
    PlayerTest::TearDown();
  }
  // The window is the player's parent and frees it; a test may also delete the player earlier,
  // which detaches it from the window. The fixed 800 x 450 geometry is what the coordinates in the
  // tests are measured against. The final drain lets calls posted during construction run before
  // the caller looks at the player.
  MediaPlayer* open(app::MediaPlayerParams p) {
    auto* player = new MediaPlayer(std::move(p), nullptr, window.get());
    player->setGeometry(0, 0, 800, 450);
    player->show();
    drain();
    return player;
  }
  // A video of `durationMs` playing at `positionMs`.
  MediaPlayer* openVideo(qint64 durationMs = 60000, qint64 positionMs = 20000) {
    MediaPlayer* player = open(params("http://h/v.mp4"));
    controller = factory.lastController();
    // nullopt means that initialisation succeeded; a string here would be the error. The position
    // is reported separately afterwards, once the duration is known.
    controller->finishInit(std::nullopt, durationMs);
    controller->report([&](auto& v) { v.positionMs = positionMs; });
    drain();
    return player;
  }
  template <class T>
  T* find(QWidget* in, const char* name) {
    // The search goes through all levels of children. A missing widget is recorded as a failure,
    // but null is still returned, because a fatal assertion cannot be used in a function with a
    // return value.
    T* w = in->findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(w) << name;
    return w;
  }
  static void hover(QWidget* w) {
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    // sendEvent delivers synchronously, so the widget has handled the event on return and the real
    // cursor plays no part.
    QApplication::sendEvent(w, &enter);
  }
  static void leave(QWidget* w) {
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
  }
  void drag(QWidget* w, QPoint from, QPoint to) {
    QTest::mousePress(w, Qt::LeftButton, {}, from);
    const int steps = 5;
    // Multiplying before dividing makes the last move land exactly on `to`. From x 200 to 251 the
    // moves go to 210, 220, 231, 241 and 251, so a threshold is crossed by the same distance as
    // the whole drag.
    for (int i = 1; i <= steps; ++i) QTest::mouseMove(w, from + (to - from) * i / steps);
    QTest::mouseRelease(w, Qt::LeftButton, {}, to);
    drain();
  }

  std::unique_ptr<QWidget> window;
  // Set by openVideo() alone; after a plain open() it stays null and the test has to ask the
  // factory instead. The fixture does not own it.
  FakeVideoController* controller = nullptr;
};

TEST_F(PlayerViewTest, ProgressBarClickSeeksAndDragOnlyPreviews) {
  MediaPlayer* player = openVideo();
  auto* bar = find<app::VideoProgressBar>(player, "videoProgressBar");
  auto* position = find<QLabel>(player, "positionLabel");
  // The tolerances below rely on a bar of some width: at 101 px the middle pixel is 50, which
  // gives 29702 ms, well within 600 ms of 30000.
  ASSERT_GT(bar->width(), 100);
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() - 1, 6));
  // The target is x / width of the duration in whole milliseconds. On a bar 600 px wide the last
  // pixel, 599, gives 59900 and not the full 60000.
  EXPECT_EQ(controller->seeks.back(), 60000 * (bar->width() - 1) / bar->width());
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() + 40, 6));
  EXPECT_EQ(controller->seeks.back(), 60000) << "x clamped to the bar: the full duration";

  // Earlier clicks have left seeks behind, and the check for none during the drag needs an empty
  // list. Playing at 20 s while the pointer goes to the middle, 30 s, keeps the label and the
  // thumb apart.
  controller->seeks.clear();
  controller->report([](auto& v) { v.positionMs = 20000; });
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(10, 6));
  QTest::mouseMove(bar, QPoint(bar->width() / 2, 6));
  drain();
  EXPECT_TRUE(controller->seeks.empty()) << "no seek during a drag";
  EXPECT_TRUE(player->state().isDraggingProgress());
  EXPECT_NEAR(bar->playedFraction(), 0.5, 0.02) << "the thumb follows the pointer";
  EXPECT_EQ(position->text(), "0:20") << "the label keeps the playing position";
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, 6));
  // The whole drag yields a single seek, sent on release.
  ASSERT_EQ(controller->seeks.size(), 1u);
  EXPECT_NEAR(double(controller->seeks.back()), 30000, 600);
  EXPECT_FALSE(player->state().isDraggingProgress());
}

// The controller has been created but finishInit() is not called, so there is no duration to turn
// a click into a position. The static helpers are then tried at their edges: no target at width 0,
// a negative x clamped to 0, and a fraction of 0 instead of a division by a zero duration.
TEST_F(PlayerViewTest, ProgressBarDoesNothingWithoutWidthOrController) {
  MediaPlayer* player = open(params("http://h/v.mp4"));
  auto* bar = find<app::VideoProgressBar>(player, "videoProgressBar");
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(20, 6));
  EXPECT_TRUE(factory.lastController()->seeks.empty()) << "uninitialised controller";
  EXPECT_FALSE(app::VideoProgressBar::targetFor(5, 0, 60000)) << "width 0";
  EXPECT_EQ(app::VideoProgressBar::targetFor(-5, 100, 60000), 0);
  EXPECT_DOUBLE_EQ(app::VideoProgressBar::fraction(5, 0), 0);
}

TEST_F(PlayerViewTest, SwipeSkipsOnlyPast50AndNeverFromTheLeftEdge) {
  MediaPlayer* player = openVideo();
  auto* video = player->videoForm();
  struct Case {
    const char* name;
    int fromX, toX;
    std::optional<qint64> seek;
  };
  // Starting at 20000 ms, a swipe skips 10 s in its direction: 30000 to the right, 10000 to the
  // left. The pairs sit on both sides of each limit: 50 px is too short and 51 is enough, a start
  // at x 79 is ignored and one at 80 counts.
  const std::vector<Case> cases = {
      {"exactly 50", 200, 250, std::nullopt},
      {"51 to the right", 200, 251, 30000},
      {"from x 79", 79, 400, std::nullopt},
      {"80 is tracked", 80, 300, 30000},
      {"to the left", 400, 300, 10000},
  };
  for (const auto& c : cases) {
    controller->seeks.clear();
    // The position is put back for each case so that the expected targets do not depend on the
    // seeks before it.
    controller->report([](auto& v) { v.positionMs = 20000; });
    drag(video, QPoint(c.fromX, 300), QPoint(c.toX, 300));
    if (c.seek) {
      ASSERT_EQ(controller->seeks.size(), 1u) << c.name;
      EXPECT_EQ(controller->seeks.back(), *c.seek) << c.name;
      EXPECT_TRUE(player->state().showSkipIndicator()) << c.name;
    } else {
      EXPECT_TRUE(controller->seeks.empty()) << c.name;
    }
    EXPECT_FALSE(player->state().isSwiping()) << c.name;
    // One second outlasts the 800 ms of the skip indicator. Without it the indicator of one case
    // could still be showing when the next is checked.
    advance(1s);
  }
  EXPECT_TRUE(find<app::SkipIndicator>(player, "skipIndicator")->isHidden()) << "gone after 800 ms";
}

TEST_F(PlayerViewTest, VerticalDragGoesToTheOwnerAndLeavesFullScreen) {
  std::vector<double> updates;
  int ends = 0;
  auto p = params("http://h/v.mp4");
  p.onVerticalDragUpdate = [&](double dy) { updates.push_back(dy); };
  p.onVerticalDragEnd = [&](double) { ++ends; };
  // open() takes its parameters by value, so `p` remains usable and is changed and handed in again
  // below.
  MediaPlayer* player = open(p);
  drag(player->videoForm(), QPoint(300, 100), QPoint(300, 200));
  EXPECT_FALSE(updates.empty());
  double total = 0;
  for (double d : updates) total += d;
  // Updates carry the distance since the previous move, not since the press. Five moves of 20 px
  // add up to 100; offsets from the start would add up to 300.
  EXPECT_NEAR(total, 100, 1);
  EXPECT_EQ(ends, 1);
  EXPECT_TRUE(fullScreenRequests.empty());

  p.isFullScreen = true;
  // The same player switches to full screen in place, so the second drag differs from the first in
  // this one parameter.
  player->setParams(p);
  updates.clear();
  drag(player->videoForm(), QPoint(300, 100), QPoint(300, 200));
  EXPECT_TRUE(updates.empty()) << "full screen keeps the drag";
  // Comparing the whole vector also shows that one drag makes one request, not one per move.
  EXPECT_EQ(fullScreenRequests, std::vector<bool>{false}) << "a downward drag leaves full screen";
}

TEST_F(PlayerViewTest, TapZonesActOnlyWhileTheControlsAreHidden) {
  MediaPlayer* player = openVideo();
  auto* video = player->videoForm();
  auto* centre = find<app::PlayerButton>(player, "centrePlayButton");
  // Two quick clicks on the centre button: the second falls in the lock.
  QTest::mouseClick(centre, Qt::LeftButton);
  QTest::mouseClick(centre, Qt::LeftButton);
  EXPECT_EQ(controller->pauses, 1);
  EXPECT_EQ(controller->plays, 1) << "only the auto-play";
  // Steps past the lock, so the next click counts and playback resumes.
  advance(400ms);
  QTest::mouseClick(centre, Qt::LeftButton);
  EXPECT_TRUE(player->state().isPlaying());

  // The clicks brought the pointer in; once it leaves the controls hide.
  leave(video);
  advance(3s);
  // Fatal, because the taps that follow mean something else while the controls are showing.
  ASSERT_FALSE(player->state().controlsVisible());
  // The picture is split at 30 and 70 percent of its width: at 800 px the limits are 240 and 560,
  // and each limit belongs to the zone on its right.
  EXPECT_EQ(app::VideoForm::tapZoneAt(239, 800), 0);
  EXPECT_EQ(app::VideoForm::tapZoneAt(240, 800), 1);
  EXPECT_EQ(app::VideoForm::tapZoneAt(560, 800), 2);
  advance(400ms);
  // Double tap in the middle toggles play; a stop brings the controls back.
  QTest::mouseClick(video, Qt::LeftButton, {}, QPoint(400, 200));
  QTest::mouseClick(video, Qt::LeftButton, {}, QPoint(400, 200));
  drain();
  EXPECT_FALSE(player->state().isPlaying());
  EXPECT_TRUE(player->state().controlsVisible());
  advance(400ms);
  // Playback has to run again for the controls to hide, as the stop above brought them back.
  player->state().togglePlayPause();
  leave(video);
  advance(3s);
  ASSERT_FALSE(player->state().controlsVisible());
  // Double tap on the right skips forward.
  controller->report([](auto& v) { v.positionMs = 20000; });
  // x 700 lies beyond 560, in the right zone, so the two clicks skip from 20000 to 30000.
  QTest::mouseClick(video, Qt::LeftButton, {}, QPoint(700, 200));
  QTest::mouseClick(video, Qt::LeftButton, {}, QPoint(700, 200));
  EXPECT_EQ(controller->seeks.back(), 30000);
  advance(400ms);
  // A single tap shows the controls once the double-tap window has passed.
  QTest::mouseClick(video, Qt::LeftButton, {}, QPoint(100, 200));
  // The controls stay hidden at first because a second click could still make this a double tap.
  EXPECT_FALSE(player->state().controlsVisible());
  advance(300ms);
  EXPECT_TRUE(player->state().controlsVisible());
  // While they show, a tap on the picture hides them at once.
  QTest::mouseClick(video, Qt::LeftButton, {}, QPoint(100, 200));
  EXPECT_FALSE(player->state().controlsVisible());
}

TEST_F(PlayerViewTest, ControlsFadeAfterThePointerLeavesNeverWhileItRests) {
  MediaPlayer* player = openVideo();
  auto* video = player->videoForm();
  hover(video);
  // Far longer than the 3 s hide delay, which therefore does not run while the pointer is over the
  // picture.
  advance(10s);
  EXPECT_TRUE(player->state().controlsVisible());
  EXPECT_DOUBLE_EQ(video->controlsOpacity(), 1.0);
  leave(video);
  // The two steps pin the delay to exactly 3000 ms after the leave event: still visible at 2999,
  // hidden one millisecond later.
  advance(2999ms);
  EXPECT_TRUE(player->state().controlsVisible());
  advance(1ms);
  EXPECT_FALSE(player->state().controlsVisible());
  // The state changes at once while the opacity follows. 150 ms is half of the fade, so a value
  // strictly between the ends is asked for; 200 ms more makes 350 and passes its end.
  advance(150ms);
  EXPECT_GT(video->controlsOpacity(), 0.0) << "fading over 300 ms";
  EXPECT_LT(video->controlsOpacity(), 1.0);
  advance(200ms);
  EXPECT_DOUBLE_EQ(video->controlsOpacity(), 0.0);
}

TEST_F(PlayerViewTest, CloseRuleAndCaptionsButton) {
  struct Case {
    const char* name;
    bool desktop, showClose, fullScreen;
    bool closeShown;
  };
  // The rows follow one rule: the button shows outside full screen, on the phone layout or, on the
  // desktop, when close controls are asked for. The collapse button obeys the same rule.
  const std::vector<Case> cases = {
      {"phone layout", false, false, false, true},
      {"desktop without close controls", true, false, false, false},
      {"desktop with close controls", true, true, false, true},
      {"full screen", false, false, true, false},
  };
  for (const auto& c : cases) {
    auto p = params("http://h/v.mp4");
    p.isDesktopLayout = c.desktop;
    p.showCloseControls = c.showClose;
    p.isFullScreen = c.fullScreen;
    MediaPlayer* player = open(p);
    auto* close = find<app::PlayerButton>(player, "closeButton");
    // isVisibleTo() looks at the hidden flags between the button and the player, so the result
    // does not depend on the window.
    EXPECT_EQ(close->isVisibleTo(player), c.closeShown) << c.name;
    EXPECT_EQ(find<app::PlayerButton>(player->videoForm(), "collapseButton")->isVisibleTo(player), c.closeShown)
        << c.name;
    // The icon follows the layout alone and is right even in rows where the button is hidden.
    EXPECT_EQ(close->icon(), c.desktop ? app::PlayerIcon::close : app::PlayerIcon::back) << c.name;
    EXPECT_FALSE(find<app::PlayerButton>(player, "captionsButton")->isVisibleTo(player)) << "no transcript words";
    // Removes this case's player so that the next one does not share the window with it.
    delete player;
  }
  MediaPlayer* player = openVideo();
  // The word lasts from 19.9 s to 20.5 s and so covers the position of 20000 ms that openVideo()
  // reports; a caption is due as soon as captions are on.
  player->state().setCaptionWordsSource([] { return QList<app::Word>{{"Hi", 19.9, 20.5}}; });
  player->state().changed();
  auto* captions = find<app::PlayerButton>(player, "captionsButton");
  ASSERT_TRUE(captions->isVisibleTo(player));
  QTest::mouseClick(captions, Qt::LeftButton);
  EXPECT_TRUE(player->state().captionsEnabled()) << "one click builds the slices and switches them on";
  EXPECT_EQ(player->state().captionSlices().size(), 1);
  EXPECT_TRUE(find<app::HighlightedCaption>(player, "highlightedCaption")->isVisibleTo(player));
}

TEST_F(PlayerViewTest, MiniFormWaitsForADurationAndSeeksOnItsLine) {
  MediaPlayer* player = open(params("http://h/a.m4a"));
  // Fatal because the static_cast further down relies on this being the mini form.
  ASSERT_EQ(player->currentForm()->objectName(), "miniForm");
  auto* duration = find<QLabel>(player->currentForm(), "durationLabel");
  auto* spinner = find<app::ProgressRing>(player->currentForm(), "playSpinner");
  auto* audio = factory.lastAudioPlayer();
  audio->finishLoad();
  drain();
  // A finished load is not enough: until a duration is reported the label shows a placeholder and
  // the spinner stays.
  EXPECT_EQ(duration->text(), "--:--");
  EXPECT_TRUE(spinner->isVisibleTo(player));
  audio->reportDuration(120000);
  drain();
  EXPECT_EQ(duration->text(), "2:00");
  EXPECT_FALSE(spinner->isVisibleTo(player));
  auto* mini = static_cast<app::MiniForm*>(player->currentForm());
  const QRect line = mini->progressLineRect();
  // A quarter of the width stands for a quarter of 120000 ms. The y comes from the form's own
  // rectangle, so the click hits the line wherever the layout puts it.
  QTest::mouseClick(mini, Qt::LeftButton, {}, QPoint(mini->width() / 4, line.center().y()));
  EXPECT_EQ(audio->seeks.back(), 30000);

  // The width is 40 times the aspect ratio, capped at 80: 1080 x 1920 gives 22.5, while 3200 x 900
  // would give about 142 and is cut to 80. A zero height or an unknown size falls back to a square
  // of 40.
  const std::vector<std::pair<std::optional<QSize>, double>> previews = {
      {QSize(1080, 1920), 22.5}, {QSize(3200, 900), 80}, {QSize(1920, 1080), 40 * 16.0 / 9.0},
      {QSize(100, 0), 40}, {std::nullopt, 40}};
  for (const auto& [size, width] : previews) EXPECT_DOUBLE_EQ(app::MiniForm::previewWidth(size), width);
}

TEST_F(PlayerViewTest, AudioFormTitleWaveformAndSpeedSheet) {
  // Only some endings are cut, and by exact case: .m4a, .wav and .mp3 go, .aac and .MP3 stay.
  // Percent escapes are left as they are.
  const std::vector<std::pair<const char*, const char*>> titles = {
      {"https://h/r/Team%20Sync.m4a", "Team%20Sync"},
      {"https://h/r/call.aac", "call.aac"},
      {"https://h/r/Call.MP3", "Call.MP3"},
      {"https://h/r/memo.wav", "memo"},
      {"https://h/r/memo.mp3", "memo"},
  };
  for (const auto& [url, title] : titles) EXPECT_EQ(app::AudioForm::titleFor(url), title) << url;

  auto p = params("http://h/Team%20Sync.m4a");
  MediaPlayerState state(p);
  // The form is built straight on a state, without a MediaPlayer. It is declared after the state
  // and so is destroyed before it.
  app::AudioForm form(state);
  form.resize(600, 300);
  form.show();
  auto* audio = factory.lastAudioPlayer();
  audio->finishLoad();
  audio->reportDuration(90000);
  form.refresh();
  auto* waveform = find<app::WaveformView>(&form, "waveform");
  QTest::mouseClick(waveform, Qt::LeftButton, {}, QPoint(waveform->width() - 1, 10));
  // The last pixel falls short of the end by 90000 / width: 150 ms at 600 px, inside the tolerance
  // of 200.
  EXPECT_NEAR(double(audio->seeks.back()), 90000, 200) << "the waveform seeks the audio player";

  QTest::mouseClick(find<app::PlayerButton>(&form, "speedButton"), Qt::LeftButton);
  auto* sheet = form.window()->findChild<app::SpeedSheet*>("speedSheet");
  ASSERT_TRUE(sheet);
  const auto rows = sheet->findChildren<QPushButton*>(QRegularExpression("^speedRow_"));
  QStringList labels;
  for (auto* r : rows) labels << r->text();
  EXPECT_EQ(labels, (QStringList{"0.5x", "Normal", "1.5x", "2.0x"}));
  QTest::mouseClick(sheet->findChild<QPushButton*>("speedRow_1.5"), Qt::LeftButton);
  EXPECT_DOUBLE_EQ(audio->speedValue, 1.5);
  // The sheet goes by deferred deletion, so it could still be found until the events are drained.
  drain();
  EXPECT_FALSE(form.window()->findChild<app::SpeedSheet*>("speedSheet")) << "closed after a choice";
  // Opened directly with its own callback this time. The row labelled "Normal" carries the object
  // name of speed 1.0.
  app::SpeedSheet::open(&form, [&](double s) { state.setSpeed(s); });
  QTest::mouseClick(form.window()->findChild<QPushButton*>("speedRow_1.0"), Qt::LeftButton);
  EXPECT_DOUBLE_EQ(audio->speedValue, 1.0) << "Normal sets 1.0";
}

TEST_F(PlayerViewTest, ErrorFormPicksItsLayoutFromTheMessage) {
  struct Case {
    const char* message;
    bool connection;
  };
  // Words within the message decide, not its beginning: "Failed to load media:" opens connection
  // errors as well as an ordinary one.
  const std::vector<Case> cases = {
      {"Failed to load media: SocketException: Connection reset", true},
      {"Failed to load media: Network unavailable", true},
      {"Failed to load audio: Host unreachable", true},
      {"Failed to transcode MKV file", false},
      {"Failed to load media: invalid media", false},
  };
  for (const auto& c : cases) EXPECT_EQ(app::ErrorForm::isConnectionError(c.message), c.connection) << c.message;

  for (bool withRetry : {false, true}) {
    auto p = params("http://h/v.mp4");
    int retries = 0;
    if (withRetry) p.onRetry = [&] { ++retries; };
    MediaPlayer* player = open(p);
    // A string passed to finishInit() makes initialisation fail, which brings up the error form.
    factory.lastController()->finishInit(QStringLiteral("socket closed"));
    drain();
    auto* form = qobject_cast<app::ErrorForm*>(player->currentForm());
    ASSERT_TRUE(form);
    EXPECT_TRUE(form->showsConnectionLayout());
    EXPECT_EQ(find<QLabel>(form, "errorTitle")->text(), "Connection Error");
    auto* retry = find<QPushButton>(form, "tryAgainButton");
    // The button exists in both passes; it is shown only if the owner gave a retry callback.
    EXPECT_EQ(retry->isVisibleTo(form), withRetry);
    if (withRetry) {
      QTest::mouseClick(retry, Qt::LeftButton);
      EXPECT_EQ(retries, 1);
    }
    // The callback refers to `retries`, which ends with this pass, so the player has to go first.
    delete player;
  }
}

}  // namespace
}  // namespace playertest
