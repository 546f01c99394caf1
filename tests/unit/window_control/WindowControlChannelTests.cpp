/*
 * Drives a MainWindow through the window-control channel and checks argument validation, frame
 * arithmetic, size animation, visibility messages and the rule that window operations run after
 * the answer. Calls go in from the app side; results are read from the window itself, from the
 * response, or from the messages in `heard`. Animations run on the fixture's virtual clock, while
 * queued operations need the event loop drained. The last test adds a second channel on the same
 * messenger and window.
 */
#include "WindowControlFixture.h"

#include "runner/channels/WindowCollectionChannel.h"
#include "runner/support/ScreenSpace.h"

#include <cmath>
#include <functional>
#include <limits>

namespace windowcontroltest {
namespace {

using namespace std::chrono_literals;

class WindowControlChannelTest : public WindowControlFixture {
 public:
  // The base SetUp must run, since it builds the channel. The fixed start frame is smaller than
  // the 800 by 600 that the animation test asks for, so growth can be measured.
  void SetUp() override {
    WindowControlFixture::SetUp();
    window.setGeometry(100, 100, 640, 480);
  }
};

TEST_F(WindowControlChannelTest, MissingOrMistypedRequiredArgumentsAreInvalidAndMoveNothing) {
  struct Case {
    const char* name;
    const char* method;
    QVariant arguments;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The rows cover a missing key, a wrong type, a number that is not finite, and arguments that
  // are no map. QVariant could convert the text "800" to a number and "true" to a bool, so those
  // rows fail if values are converted without a look at their type.
  const Case cases[] = {
      {"no height", "animateWindowSize", QVariantMap{{"width", 800}}},
      {"no width", "animateWindowSize", QVariantMap{{"height", 600.0}}},
      {"width as text", "animateWindowSize", QVariantMap{{"width", "800"}, {"height", 600}}},
      {"height not finite", "animateWindowSize", QVariantMap{{"width", 800}, {"height", nan}}},
      {"not a map", "animateWindowSize", QVariantList{800, 600}},
      {"no arguments", "animateWindowSize", QVariant()},
      {"on-top as text", "setWindowAlwaysOnTop", QVariantMap{{"alwaysOnTop", "true"}}},
      {"on-top missing", "setWindowAlwaysOnTop", QVariantMap{}},
      {"on-top bare", "setWindowAlwaysOnTop", true},
  };
  const QRect before = window.geometry();
  for (const auto& c : cases) {
    const auto response = call(QString::fromLatin1(c.method), c.arguments);
    EXPECT_TRUE(response.isError()) << c.name;
    EXPECT_EQ(response.code, "INVALID_ARGS") << c.name;
    EXPECT_EQ(response.message, QStringLiteral("Invalid arguments")) << c.name;
    EXPECT_FALSE(response.details.isValid()) << c.name;
  }
  // Longer than the 0.3 s an animation takes by default, so a move started in spite of the error
  // would show in the geometry.
  clock.advance(1s);
  testsupport::drainEvents();
  EXPECT_EQ(window.geometry(), before);
  EXPECT_FALSE(window.isAlwaysOnTop());
}

TEST_F(WindowControlChannelTest, BareMethodsIgnoreMissingOrMistypedValuesAndAnswerNull) {
  // Both recording panels must exist first; without them a mistyped state update would leave no
  // trace even if it were passed on.
  call("showScreenRecordingHUD");
  call("showAudioRecordingHUD");
  const QStringList panelCallsBefore = journal.calls;
  struct Case {
    const char* method;
    QVariant arguments;
  };
  // None of these values has the type its method takes: 1 is not a bool, true is not text, and a
  // map holding text is not text either. In contrast to the methods above, the answer is still
  // success.
  const Case cases[] = {
      {"updateDictationRecordingState", QStringLiteral("yes")},
      {"updateDictationProcessingState", 1},
      {"updateDictationTranscriptionText", true},
      {"updateDictationTranscriptionText", QVariantMap{{"text", "hi"}}},
      {"updateScreenRecordingState", QStringLiteral("true")},
      {"updateAudioRecordingState", QVariant()},
      {"updateWindowVisibility", QStringLiteral("true")},
  };
  for (const auto& c : cases) {
    const auto response = call(QString::fromLatin1(c.method), c.arguments);
    EXPECT_TRUE(response.isSuccess()) << c.method;
    EXPECT_FALSE(response.value.isValid()) << c.method;
  }
  EXPECT_EQ(journal.calls, panelCallsBefore);
  // A text update with a value of the wrong type does not even make the panel, though one with
  // real text would.
  EXPECT_EQ(dictationHUDsMade, 0);
}

TEST_F(WindowControlChannelTest, UnlistedNamesAreNotImplemented) {
  // Names are matched exactly, so a different case or a trailing space makes a name unknown.
  for (const char* method : {"startWindowDrag", "ShowWindow", "", "getWindowBounds "}) {
    EXPECT_TRUE(call(QString::fromLatin1(method)).isNotImplemented()) << method;
  }
}

TEST_F(WindowControlChannelTest, BoundsAreTheOuterFrameWithTheOriginAtTheBottomLeftOfThePrimaryScreen) {
  const auto response = call("getWindowBounds");
  ASSERT_TRUE(response.isSuccess());
  const QVariantMap bounds = response.value.toMap();
  const QRect frame = window.frameGeometry();
  EXPECT_EQ(bounds.value("x").typeId(), QMetaType::Double);
  EXPECT_DOUBLE_EQ(bounds.value("x").toDouble(), frame.x());
  // Qt counts y downwards from the top, the channel upwards from the bottom of the primary screen.
  // With that bottom at 800, a frame top of 100 and a height of 480, y is 800 - 580 = 220.
  EXPECT_DOUBLE_EQ(bounds.value("y").toDouble(), runner::primaryScreenBottom() - (frame.y() + frame.height()));
  EXPECT_DOUBLE_EQ(bounds.value("width").toDouble(), frame.width());
  EXPECT_DOUBLE_EQ(bounds.value("height").toDouble(), frame.height());
}

TEST_F(WindowControlChannelTest, SizeAnimationWithoutPositionKeepsTheBottomLeftCornerAndTakesThreeTenths) {
  const QRectF before = window.frameInScreenSpace();
  ASSERT_TRUE(call("animateWindowSize", QVariantMap{{"width", 800}, {"height", 600.0}}).isSuccess());
  // Half of the 0.3 s. The bounds below are strict but wide, so the test does not depend on the
  // easing curve.
  clock.advance(150ms);
  const QRectF halfway = window.frameInScreenSpace();
  EXPECT_GT(halfway.width(), before.width());
  EXPECT_LT(halfway.width(), 800);
  // Brings the total to 350 ms, past the end of the animation.
  clock.advance(200ms);
  const QRectF after = window.frameInScreenSpace();
  // In screen space the origin is the bottom left corner, so unchanged x and y mean that the
  // window grew upwards and to the right.
  EXPECT_EQ(after, QRectF(before.x(), before.y(), 800, 600));
}

TEST_F(WindowControlChannelTest, ZeroDurationSetsTheFrameAtOnceAtTheGivenOrigin) {
  // Integers and doubles are mixed on purpose: both count as numbers. The clock is not advanced,
  // so the frame must be set without any timer.
  ASSERT_TRUE(call("animateWindowSize", QVariantMap{{"width", 500}, {"height", 400}, {"x", 20}, {"y", 30.0},
                                                    {"duration", 0}})
                  .isSuccess());
  EXPECT_EQ(window.frameInScreenSpace(), QRectF(20, 30, 500, 400));
}

TEST_F(WindowControlChannelTest, OperationsRunAfterTheAnswerInTheOrderQueued) {
  // The answer comes first; the level change is still to come.
  std::optional<engine::MethodResponse> response;
  // Sent without the fixture's call(), which would drain the queue and so hide the state at the
  // moment of the answer.
  engine::MethodChannel(messenger.app(), QString::fromLatin1(kWindowControl))
      .invokeMethod(QStringLiteral("setWindowAlwaysOnTop"), QVariantMap{{"alwaysOnTop", true}},
                    [&](const engine::MethodResponse& r) {
                      response = r;
                      EXPECT_FALSE(window.isAlwaysOnTop());
                    });
  ASSERT_TRUE(testsupport::waitUntil([&] { return response.has_value(); }));
  testsupport::drainEvents();
  EXPECT_TRUE(window.isAlwaysOnTop());
  // call() drains the event loop before it returns, so here the queued change is already visible.
  call("setWindowAlwaysOnTop", QVariantMap{{"alwaysOnTop", false}});
  EXPECT_FALSE(window.isAlwaysOnTop());
}

TEST_F(WindowControlChannelTest, ShowHideAndCloseReportVisibilityAndTheWindowSurvivesClosing) {
  call("showWindow");
  EXPECT_TRUE(window.isVisible());
  call("hideWindow");
  EXPECT_FALSE(window.isVisible());
  call("showWindow");
  heard.clear();
  // Closing hides: false now, and false again when the queued hide has run.
  EXPECT_FALSE(window.close());
  EXPECT_EQ(heardMethods(), QStringList({"updateWindowVisibility", "updateWindowVisibility"}));
  EXPECT_EQ(heard[0].arguments, QVariant(false));
  EXPECT_EQ(heard[1].arguments, QVariant(false));
  EXPECT_FALSE(window.isVisible());
  heard.clear();
  call("showWindow");
  EXPECT_TRUE(window.isVisible());
  ASSERT_EQ(heardMethods(), QStringList({"updateWindowVisibility"}));
  EXPECT_EQ(heard[0].arguments, QVariant(true));
}

TEST_F(WindowControlChannelTest, AReopenShowsAnIconicOrHiddenWindowAgain) {
  struct Case {
    const char* name;
    std::function<void(runner::MainWindow&)> lose;
  };
  // The third case needs two things undone: hide() leaves the minimised state set, so showing the
  // window again is not enough.
  const std::vector<Case> cases = {
      {"minimised", [](runner::MainWindow& w) { w.showMinimized(); }},
      {"hidden", [](runner::MainWindow& w) { w.hide(); }},
      {"hidden while minimised", [](runner::MainWindow& w) {
         w.showMinimized();
         w.hide();
       }},
  };
  for (const Case& c : cases) {
    call("showWindow");
    c.lose(window);
    testsupport::drainEvents();
    // Drops the messages caused by losing the window, so that what follows comes from the reopen.
    heard.clear();
    window.reopen();  // a second start hands over to this one
    testsupport::drainEvents();
    EXPECT_TRUE(window.isVisible()) << c.name;
    EXPECT_FALSE(window.isMinimized()) << c.name;
    EXPECT_TRUE(heardMethods().contains("updateWindowVisibility")) << c.name;
  }
}

TEST_F(WindowControlChannelTest, PositionAtTopCentresUnderTheTopOfTheAvailableArea) {
  window.show();
  // Measured after the show, so the comparison below uses the frame of a window that is already on
  // screen.
  const QSize size = window.frameGeometry().size();
  ASSERT_TRUE(call("positionWindowAtTop").isSuccess());
  const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect frame = window.frameGeometry();
  EXPECT_EQ(frame.top(), available.top() + 50);
  // Whole-number division: an available width of 1280 and a frame width of 640 give an offset of
  // 320.
  EXPECT_EQ(frame.left(), available.left() + (available.width() - frame.width()) / 2);
  EXPECT_EQ(frame.size(), size);
}

TEST_F(WindowControlChannelTest, PositionAtTopOffEveryScreenChangesNothing) {
  // Far enough out that no screen holds the window, so there is no available area to centre in.
  // The call still succeeds.
  window.move(-20000, -20000);
  const QRect before = window.frameGeometry();
  EXPECT_TRUE(call("positionWindowAtTop").isSuccess());
  EXPECT_EQ(window.frameGeometry(), before);
}

TEST_F(WindowControlChannelTest, AccessibilityCheckAnswersTheTrustAtOnce) {
  EXPECT_EQ(call("checkAccessibilityPermissions").value, QVariant(true));
  // The channel asks for the trust on each call, so a change shows without building a new channel.
  trusted = false;
  EXPECT_EQ(call("checkAccessibilityPermissions").value, QVariant(false));
}

TEST_F(WindowControlChannelTest, JoiningEveryDesktopAnswersFalseWhereThereIsNoX11) {
  // These tests run on the offscreen platform: no X connection to use.
  ASSERT_NE(QGuiApplication::platformName(), "xcb");
  runner::WindowCollectionChannel collection(messenger.runner(), window);
  window.show();
  const auto answer = testsupport::callChannel(messenger.app(), "vantrel/window_collection", "setCanJoinAllSpaces");
  ASSERT_TRUE(answer);
  ASSERT_TRUE(answer->isSuccess());
  // False is a normal, successful answer here and not an error response.
  EXPECT_EQ(answer->value, QVariant(false));
}

}  // namespace
}  // namespace windowcontroltest
