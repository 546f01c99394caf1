// The in-engine dictation panel: the host's orders on its channel, the
// clock, the click that stops the dictation, the turning icon, and the
// second entry point putting the app into an engine view.
#include "DictationHudAppTest.h"
#include "GalleryShots.h"
#include "LibraryTestKit.h"
#include "RecordingFakes.h"
#include "TestWait.h"

#include "engine/ChannelNames.h"
#include "engine/EngineView.h"
#include "features/dictation/DictationProvider.h"
#include "features/dictation/DictationRecorder.h"
#include "utils/Clock.h"
#include "features/dictation_hud/DictationHUD.h"
#include "features/dictation_hud/DictationHUDApp.h"
#include "features/dictation_hud/HudMain.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using app::DictationHUD;
using app::PulseAnimation;
using namespace std::chrono_literals;

namespace {

using dictationhudtest::DictationHudAppTest;
using dictationhudtest::kChannel;

TEST_F(DictationHudAppTest, EveryOrderIsAnsweredWithNothingAndMovesThePulse) {
  struct Row {
    const char* method;
    QVariant argument;
    PulseAnimation::Mode pulse;
  };
  EXPECT_EQ(hud().pulse().mode(), PulseAnimation::Mode::backAndForth) << "it pulses from the start";
  // The rows run in order on one panel, and the pulse carries over: a processing order of false
  // stops it and does not go back to the recording pulse. A string is no bool, so "yes" does not
  // start it, and an unknown order leaves it stopped yet still succeeds.
  const std::vector<Row> rows = {
      {"onHUDShown", {}, PulseAnimation::Mode::backAndForth},
      {"updateRecordingState", false, PulseAnimation::Mode::stopped},
      {"updateRecordingState", true, PulseAnimation::Mode::backAndForth},
      {"updateProcessingState", true, PulseAnimation::Mode::forwardLoop},
      {"updateProcessingState", false, PulseAnimation::Mode::stopped},
      {"updateRecordingState", QStringLiteral("yes"), PulseAnimation::Mode::stopped},
      {"onHUDHidden", {}, PulseAnimation::Mode::stopped},
      {"somethingNew", QVariantMap{{"x", 1}}, PulseAnimation::Mode::stopped},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.method);
    const engine::MethodResponse answer = call(QString::fromLatin1(row.method), row.argument);
    EXPECT_TRUE(answer.isSuccess());
    EXPECT_FALSE(answer.value.isValid());
    EXPECT_EQ(hud().pulse().mode(), row.pulse);
  }
}

TEST_F(DictationHudAppTest, AStoppedPulseHoldsItsScaleAndTheLoopTurnsOncePerSecond) {
  advance(300ms);
  call(QStringLiteral("updateRecordingState"), false);
  const qreal held = hud().markScale();
  EXPECT_GT(held, 0.8);
  EXPECT_LT(held, 1.2);
  advance(500ms);
  // Compared exactly, since a stopped pulse must not drift at all during the 500 ms.
  EXPECT_EQ(hud().markScale(), held);

  call(QStringLiteral("updateProcessingState"), true);
  // The turn is measured from here: 250 ms are a quarter of a one-second turn, so pi / 2. The
  // margin of 0.1 rad is about 16 ms of turning, a little more than one 10 ms step of advance.
  const qreal from = hud().iconTurn();
  advance(250ms);
  EXPECT_NEAR(hud().iconTurn() - from, M_PI / 2, 0.1);
  advance(1000ms);
  // After 1250 ms in all the turn is 2.5 pi, which is pi / 2 past a whole turn. The added 2 pi
  // keeps the argument of fmod positive if the icon's angle has wrapped to a value below the
  // starting one.
  EXPECT_NEAR(std::fmod(hud().iconTurn() - from + 2 * M_PI, 2 * M_PI), M_PI / 2, 0.15) << "one turn a second";
}

TEST_F(DictationHudAppTest, TheClockCountsTheDictationInMinutesAndSeconds) {
  // 59 and 60 lie on either side of the change of minute, tried first on the formatter alone and
  // then on the clock of a running dictation.
  EXPECT_EQ(DictationHUD::formatDuration(59), "00:59");
  EXPECT_EQ(DictationHUD::formatDuration(60), "01:00");
  EXPECT_EQ(hud().clockText(), "00:00");
  startDictation();
  advance(59s);
  EXPECT_EQ(hud().clockText(), "00:59");
  advance(1s);
  EXPECT_EQ(hud().clockText(), "01:00");
  EXPECT_FALSE(hud().showsProcessing());
}

TEST_F(DictationHudAppTest, AClickStopsTheDictation) {
  startDictation();
  advance(2s);
  QTest::mouseClick(&hud(), Qt::LeftButton, {}, hud().rect().center());
  ASSERT_TRUE(testsupport::waitUntil([&] { return !hudApp->dictation().isListening(); }));
  // The recorder's own list shows that the click reached the microphone and not just the holder's
  // state.
  EXPECT_TRUE(microphone.calls.contains("stop"));
}

TEST_F(DictationHudAppTest, WhileProcessingTheSyncIconTurnsOverProcessing) {
  startDictation();
  advance(3s);
  // Not awaited here: this test's name gives it the slow recorder, whose stop sleeps on the
  // virtual clock, and the checks below need the time before that sleep is over.
  auto stopping = hudApp->dictation().stopListening();
  testsupport::drainEvents();
  ASSERT_TRUE(hudApp->dictation().isProcessing());
  EXPECT_TRUE(hud().showsProcessing());
  call(QStringLiteral("updateProcessingState"), true);
  advance(500ms);
  EXPECT_NEAR(hud().iconTurn(), M_PI, 0.15);
  if (!testsupport::galleryDir().isEmpty()) {
    EXPECT_TRUE(hudApp->grab().save(testsupport::galleryDir() + QStringLiteral("/dictation_hud-processing.png")));
  }
  // Together with the 500 ms above this goes past the five seconds of the recorder's stop.
  advance(5s);
  EXPECT_FALSE(hud().showsProcessing());
}

TEST_F(DictationHudAppTest, ItFadesInOver150Milliseconds) {
  // Showing the panel in SetUp moved no virtual time, so the fade is still near its start.
  EXPECT_LT(hud().opacity(), 0.5);
  advance(150ms);
  EXPECT_DOUBLE_EQ(hud().opacity(), 1.0);
}

// The second entry point over an engine view: the configuration, then the
// app as the view's root, answering on its channel.
TEST(HudMain, PutsTheHudAppIntoTheEngineViewThatAnswersOnItsChannel) {
  sessiontest::initializeConfig(QStringLiteral("http://127.0.0.1:%1/v2").arg(sessiontest::closedLoopbackPort()));
  librarytest::ScopedPreferences preferences;
  engine::AppHost none;
  // Both a null host and a default-built one are refused with 1, before a real view is tried.
  EXPECT_EQ(app::hudMain(nullptr), 1);
  EXPECT_EQ(app::hudMain(&none), 1);
  engine::EngineView::Options options;
  options.entry = &app::hudMain;
  engine::EngineView view(options);
  EXPECT_TRUE(view.loadError().isEmpty());
  ASSERT_TRUE(testsupport::waitUntil([&] { return qobject_cast<app::DictationHUDApp*>(view.rootWidget()); }));
  EXPECT_EQ(view.rootWidget()->windowTitle(), "Dictation HUD");
  const auto answer = testsupport::callChannel(view.runnerMessenger(), kChannel, QStringLiteral("onHUDShown"));
  ASSERT_TRUE(answer.has_value());
  EXPECT_TRUE(answer->isSuccess());
}

}  // namespace
