// The recording panel on virtual time (offscreen): its clock, stop and the
// close that asks first, the upload display from the app's calls and from
// the engine's notifications of the tracked upload, its place and saved frame.
#include "TestWait.h"

#include "runner/hud/HUDControlButton.h"
#include "runner/hud/HUDFloatingPanel.h"
#include "runner/hud/HUDRouter.h"
#include "runner/hud/HUDStopButton.h"
#include "runner/hud/HUDTimerDisplay.h"
#include "runner/hud/RecordingHUDPanel.h"
#include "runner/hud/RecordingHUDView.h"
#include "runner/support/ScreenSpace.h"
#include "runner/support/RunnerSettings.h"
#include "runner/upload/UploadNotificationCenter.h"
#include "timing/VirtualClock.h"

#include <gtest/gtest.h>

#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace {

using namespace std::chrono_literals;
using Kind = runner::HUDUploadState::Kind;
using Middle = runner::RecordingHUDView::Middle;
using Right = runner::RecordingHUDView::Right;

// Tests the recording panel alone, and once behind its router, with time that moves only when a
// test advances it. The fixture's make builds a panel whose stop and close callbacks fill sent and
// closes; tests then drive it by direct calls, by clicks on its view and by notifications posted
// to the shared centre. Events are drained between steps because part of the work is queued. Time
// and events have to alternate: a fade or a delayed hide shows its effect only after the clock has
// moved and the queue has run.
class RecordingPanelTest : public ::testing::Test {
 public:
  timing::VirtualClock clock;
  runner::RunnerSettings settings;
  runner::UploadNotificationCenter notifications;
  std::unique_ptr<runner::RecordingHUDPanel> hud;
  QStringList sent;  // the panel's requests, as the router would send them
  // Counts the close reports to the owner. Hides that the panel does by itself after an upload
  // must leave it unchanged.
  int closes = 0;

  RecordingPanelTest() { timing::Clock::setCurrent(&clock); }
  ~RecordingPanelTest() override {
    // The panel goes first, while the virtual clock is still the current one, since its timers run
    // on that clock.
    hud.reset();
    timing::Clock::setCurrent(nullptr);
  }
  void SetUp() override { make(runner::RecordingType::screenRecording); }

  // Replaces the panel and wires the new one. The saved frame is read in the constructor, so a
  // test that wants one restored has to write the setting before calling this. The counters belong
  // to the fixture and carry on over the change.
  void make(runner::RecordingType type) {
    hud = std::make_unique<runner::RecordingHUDPanel>(type, settings, &notifications);
    hud->onStop = [this, type] {
      sent.append(type == runner::RecordingType::audioRecording ? "stopAudioRecording" : "stopScreenRecording");
    };
    hud->onClose = [this] { ++closes; };
  }
  static void settle() { testsupport::drainEvents(); }
  qint64 nowMs() const { return clock.now().toMSecsSinceEpoch(); }
  // Shows the panel and plays its 120 ms fade to the end. The first drain lets queued work of the
  // show run before time moves, the second handles what the end of the fade queued.
  void showFully(std::optional<qint64> start) {
    hud->show(start);
    settle();
    clock.advance(120ms);
    settle();
  }
  void post(const char* name, const QVariantMap& info) {
    notifications.post(QString::fromLatin1(name), info);
    // Drained here so that a test can check the panel's state straight after posting.
    settle();
  }
  void hover() {
    hud->view().setHovering(true);
    // 150 ms is the full length of the controls' fade; buttons are ready to click afterwards.
    clock.advance(150ms);
  }
};

TEST_F(RecordingPanelTest, ClockCountsFromTheRecordingStart) {
  showFully(nowMs() - 5000);
  // The given start is 5 s back and showFully advances 0.12 s, hence 5.12; the shown text drops
  // the fraction.
  EXPECT_NEAR(hud->elapsedTime(), 5.12, 1e-9) << "5 s before the show, which took its fade";
  EXPECT_EQ(hud->view().clock().text(), QStringLiteral("00:05"));
  clock.advance(60s);
  // 5.12 s plus 60 s is 65.12 s, shown as 01:05.
  EXPECT_EQ(hud->view().clock().text(), QStringLiteral("01:05"));
  // A restart counts from now, replacing the given start; never two ticks.
  hud->updateRecordingState(true);
  hud->updateRecordingState(true);
  // The second start must replace the first tick rather than add one, or the clock would be
  // updated twice as often and a stop would leave one running.
  EXPECT_EQ(hud->clockTicks(), 1);
  EXPECT_EQ(hud->view().clock().text(), QStringLiteral("00:00"));
  hud->updateRecordingState(false);
  EXPECT_EQ(hud->clockTicks(), 0);
  clock.advance(5s);
  EXPECT_EQ(hud->view().clock().text(), QStringLiteral("00:00")) << "stopped: frozen";

  // Without a start time: from the end of the fade.
  make(runner::RecordingType::audioRecording);
  showFully(std::nullopt);
  // Exactly 0 and not 0.12: without a given start, the 120 ms of the fade don't count as recorded
  // time.
  EXPECT_DOUBLE_EQ(hud->elapsedTime(), 0.0);
  EXPECT_TRUE(hud->isRecording());
}

TEST_F(RecordingPanelTest, ControlsShowUnderThePointerAndStopAsksTheApp) {
  showFully(nowMs());
  EXPECT_FALSE(hud->view().stopButton().isVisible()) << "pointer away";
  hud->view().setHovering(true);
  // Half of the 150 ms fade, so the opacity has to lie strictly between its ends.
  clock.advance(75ms);
  EXPECT_GT(hud->view().controlsOpacity(), 0.0);
  EXPECT_LT(hud->view().controlsOpacity(), 1.0);
  clock.advance(75ms);
  EXPECT_DOUBLE_EQ(hud->view().controlsOpacity(), 1.0);
  EXPECT_TRUE(hud->view().stopButton().isVisible());
  QTest::mouseClick(&hud->view().stopButton(), Qt::LeftButton);
  EXPECT_EQ(sent, QStringList({"stopScreenRecording"}));
  EXPECT_TRUE(hud->panel().isVisible()) << "the app answers; the panel waits";

  make(runner::RecordingType::audioRecording);
  showFully(nowMs());
  hover();
  QTest::mouseClick(&hud->view().stopButton(), Qt::LeftButton);
  // The list still holds the first panel's request, because sent outlives the panels.
  EXPECT_EQ(sent, QStringList({"stopScreenRecording", "stopAudioRecording"}));
}

TEST_F(RecordingPanelTest, CloseAsksFirstAndNothingStopsWhileProcessing) {
  showFully(nowMs());
  hover();
  QTest::mouseClick(&hud->view().closeButton(), Qt::LeftButton);
  // The click has only opened the question; nothing is sent until one of its buttons is pressed.
  QMessageBox* box = hud->confirmation();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->text(), QStringLiteral("Stop Recording?"));
  EXPECT_EQ(box->informativeText(), QStringLiteral("Are you sure you want to stop the recording?"));
  EXPECT_EQ(box->windowModality(), Qt::WindowModal);
  box->findChild<QPushButton*>("cancelStopButton")->click();
  settle();
  EXPECT_TRUE(sent.isEmpty()) << "Cancel sends nothing";
  QTest::mouseClick(&hud->view().closeButton(), Qt::LeftButton);
  ASSERT_NE(hud->confirmation(), nullptr);
  // The buttons are looked up by object name, which keeps the test independent of their labels.
  hud->confirmation()->findChild<QPushButton*>("confirmStopButton")->click();
  settle();
  EXPECT_EQ(sent, QStringList({"stopScreenRecording"}));
  EXPECT_TRUE(hud->panel().isVisible()) << "the close control never hides by itself";
  EXPECT_EQ(closes, 0);

  hud->showUploadProgress();
  settle();
  EXPECT_FALSE(hud->view().hasControls());
  // Calls the view's callbacks directly, since the buttons are gone while processing. This shows
  // that the panel itself refuses, and not merely that there is nothing to click.
  hud->view().onStop();
  hud->view().onClose();
  hud->panel().close();  // the window manager's close
  settle();
  EXPECT_EQ(hud->confirmation(), nullptr);
  EXPECT_EQ(sent.size(), 1);
  EXPECT_EQ(closes, 0);
  EXPECT_TRUE(hud->panel().isVisible());

  // Not processing: a close request hides the panel and tells its owner.
  hud->hideUploadProgress();
  settle();
  hud->panel().close();
  settle();
  // The owner is told and the panel fades; only after these 120 ms is the window hidden.
  clock.advance(120ms);
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(hud->panel().isVisible());
}

TEST_F(RecordingPanelTest, OnlyTheTrackedUploadsNotificationsReachThePanel) {
  // In these rows shown tells whether a progress report gets through, failureShown whether a
  // failure with the same info does. They differ only for the progress that is not a number: its
  // id matches, and a failure needs no figure.
  const struct {
    const char* name;
    std::optional<QString> tracking;
    QVariantMap info;
    bool shown, failureShown;
  } cases[] = {
      {"the tracked id", QStringLiteral("file-1"), {{"fileId", "file-1"}, {"progress", 0.5}}, true, true},
      {"another id", QStringLiteral("file-1"), {{"fileId", "file-2"}, {"progress", 0.5}}, false, false},
      {"tracked, no id", QStringLiteral("file-1"), {{"progress", 0.5}}, false, false},
      {"nothing tracked, an id", std::nullopt, {{"fileId", "file-2"}, {"progress", 0.5}}, false, false},
      {"nothing tracked, no id", std::nullopt, {{"progress", 0.5}}, false, false},
      {"an id that is not text", QStringLiteral("1"), {{"fileId", 1}, {"progress", 0.5}}, false, false},
      {"progress not a number", QStringLiteral("file-1"), {{"fileId", "file-1"}, {"progress", "half"}}, false, true},
  };
  for (const auto& c : cases) {
    make(runner::RecordingType::screenRecording);
    showFully(nowMs());
    // Stops the clock first, because a running recording ignores upload progress and the matching
    // rows would fail for that reason.
    hud->updateRecordingState(false);
    hud->trackingFileId = c.tracking;
    post(runner::kMacUploadProgressUpdated, c.info);
    // Compares kind and figure together, so a matching report with a different progress would not
    // count as shown.
    EXPECT_EQ(hud->uploadState() == runner::HUDUploadState::uploading(0.5), c.shown) << c.name;
    post(runner::kMacUploadFailed, c.info);
    EXPECT_EQ(hud->uploadState().kind == Kind::failed, c.failureShown) << c.name << " (failed)";
  }
}

TEST_F(RecordingPanelTest, UploadDisplayFromTheAppAndTheEngine) {
  showFully(nowMs() - 3000);
  hud->trackingFileId = QStringLiteral("file-1");
  post(runner::kMacUploadProgressUpdated, {{"fileId", "file-1"}, {"progress", 0.3}});
  EXPECT_EQ(hud->uploadState().kind, Kind::idle) << "ignored while the clock runs";

  hud->showUploadProgress();
  settle();
  EXPECT_TRUE(hud->isProcessing());
  EXPECT_EQ(hud->clockTicks(), 0);
  EXPECT_EQ(hud->view().middleItem(), Middle::uploading);
  EXPECT_EQ(hud->view().percentText(), QString()) << "no figure until the upload has one";
  EXPECT_EQ(hud->view().rightItem(), Right::spinner);
  // The engine says 0 while it does not know how many parts there are.
  post(runner::kMacUploadProgressUpdated, {{"fileId", "file-1"}, {"progress", 0.0}});
  // A reported 0.0 counts as not known yet and leaves the figure empty. That choice is made before
  // the view: a view given uploading(0.0) directly does show 0%.
  EXPECT_EQ(hud->view().percentText(), QString());
  post(runner::kMacUploadProgressUpdated, {{"fileId", "file-1"}, {"progress", 0.4567}});
  EXPECT_EQ(hud->view().percentText(), QStringLiteral("45%"));
  EXPECT_EQ(hud->view().rightItem(), Right::ring);
  EXPECT_DOUBLE_EQ(hud->view().ringFraction(), 0.4567);
  post(runner::kMacUploadCompleted, {{"fileId", "file-1"}});
  EXPECT_EQ(hud->view().middleItem(), Middle::completed);
  // 1400 + 100 ms make the 1.5 s delay; the further 120 ms are the fade. Checking at 1400 proves
  // that the panel doesn't leave early.
  clock.advance(1400ms);
  settle();
  EXPECT_TRUE(hud->panel().isVisible());
  clock.advance(100ms);
  settle();
  clock.advance(120ms);
  EXPECT_FALSE(hud->panel().isVisible()) << "hidden 1.5 s after the upload completed";
  // Hiding after an upload is not a close request, so the owner gets no report.
  EXPECT_EQ(closes, 0);

  // The app's own end: hidden half a second later.
  make(runner::RecordingType::audioRecording);
  showFully(nowMs());
  hud->showUploadProgress();
  hud->completeUpload();
  settle();
  EXPECT_FALSE(hud->isProcessing());
  // Again split just before the limit: 400 + 100 ms, then the fade.
  clock.advance(400ms);
  settle();
  EXPECT_TRUE(hud->panel().isVisible());
  clock.advance(100ms);
  settle();
  clock.advance(120ms);
  EXPECT_FALSE(hud->panel().isVisible());

  // A failure without a text.
  make(runner::RecordingType::screenRecording);
  hud->trackingFileId = QStringLiteral("f");
  // The info has no error entry, so the panel has to supply a text of its own. It was not shown or
  // recording, and the failure is accepted all the same.
  post(runner::kMacUploadFailed, {{"fileId", "f"}});
  EXPECT_EQ(hud->uploadState(), runner::HUDUploadState::failed(QStringLiteral("Unknown error")));
}

// The app lets the panel go as soon as its stop returns, which is when the
// upload has just ended or is about to: the panel shows that end before it goes.
TEST_F(RecordingPanelTest, TheUploadsEndIsShownAfterTheAppLetsThePanelGo) {
  using namespace std::chrono;
  // The rows differ in when the upload's end arrives relative to the hide. With a tracked id the
  // panel waits, at most 10 s if no end comes; without one it goes at once. A failure stays longer
  // than a success, 4 s against 1.5 s.
  const struct {
    const char* name;
    std::optional<QString> tracked;
    std::vector<const char*> before;  // the engine's notifications before the app's hide
    std::vector<const char*> after;   // and after it
    Middle shownAtTheHide;
    milliseconds visibleFor;  // from the app's hide; 0: hidden at once
  } cases[] = {
      {"completed before the hide", "f", {runner::kMacUploadProgressUpdated, runner::kMacUploadCompleted}, {},
       Middle::completed, 1500ms},
      {"completed after the hide", "f", {runner::kMacUploadProgressUpdated}, {runner::kMacUploadCompleted},
       Middle::uploading, 1500ms},
      {"failed before the hide", "f", {runner::kMacUploadFailed}, {}, Middle::failed, 4000ms},
      {"no end comes", "f", {}, {}, Middle::uploading, 10'000ms},
      {"no upload of its own", std::nullopt, {}, {}, Middle::uploading, 0ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A router for each row, so a panel still held from one row can't affect the next. The test
    // has no use for dictation panels or outgoing calls, so the other two callbacks are empty.
    runner::HUDRouter router(
        [this](runner::RecordingType type) {
          return std::make_unique<runner::RecordingHUDPanel>(type, settings, &notifications);
        },
        [] { return std::unique_ptr<runner::DictationHUD>(); }, [](const QString&, const QVariant&) {});
    router.showRecordingHUD(runner::RecordingType::screenRecording, nowMs());
    settle();
    clock.advance(120ms);
    settle();
    auto* panel = static_cast<runner::RecordingHUDPanel*>(router.recordingHUD(runner::RecordingType::screenRecording));
    ASSERT_TRUE(panel);
    // Set between the show and the upload display; its presence is what makes the panel outlive
    // the hide below.
    panel->trackingFileId = c.tracked;
    router.showUploadProgress(runner::RecordingType::screenRecording);
    settle();
    const auto notify = [&](const char* name) {
      // One map serves all three notifications: progress is there for the update and error for the
      // failure.
      post(name, {{"fileId", "f"}, {"progress", 0.5}, {"error", "The server answered 503"}});
    };
    for (const char* name : c.before) notify(name);
    EXPECT_EQ(panel->view().middleItem(), c.shownAtTheHide);
    // The router may delete the panel with its window, so the window is watched through a guarded
    // pointer that turns null instead of dangling.
    const QPointer<runner::HUDFloatingPanel> window(&panel->panel());
    router.hideRecordingHUD(runner::RecordingType::screenRecording);
    settle();
    if (c.visibleFor > 0ms) {
      // Still alive: the router keeps it until it has hidden itself.
      for (const char* name : c.after) notify(name);
      // In the only row with later notifications these end in a completion.
      if (!c.after.empty()) EXPECT_EQ(panel->view().middleItem(), Middle::completed);
      // For 1500 ms this stops at 1490, where the end must still be visible, and the next step
      // reaches the limit. No virtual time passes between the hide and the notifications after it,
      // so the delay is the same counted from either.
      clock.advance(c.visibleFor - 10ms);
      settle();
      EXPECT_TRUE(window && window->isVisible()) << "the end is still shown";
      clock.advance(10ms);
      settle();
    }
    clock.advance(120ms);  // the fade
    settle();
    // Deleted or merely hidden are both right; which of them it is depends on who held the window
    // last.
    EXPECT_TRUE(!window || !window->isVisible());
  }
}

TEST_F(RecordingPanelTest, ViewShowsWhatTheStateSays) {
  // Exactly 20 characters, the longest failure text that is shown uncut.
  const QString twenty = QStringLiteral("Network unreachable!");  // 20
  // Three emoji tied by two joiners: one visible character, but eight UTF-16 units.
  const QString family = QString::fromUtf8("👨‍👩‍👧");
  // The rows also fix three edges. Progress above 1 is not capped in the text, so 1.3 reads 130%.
  // A failure longer than 20 graphemes keeps its first 20 and gets three dots. With 19 letters and
  // two families there are 21 graphemes, so the first family stays whole and the second is cut;
  // counting units would split an emoji.
  const struct {
    const char* name;
    bool processing;
    runner::HUDUploadState upload;
    Middle middle;
    Right right;
    bool controls;
    QString detail;
  } cases[] = {
      {"idle", false, runner::HUDUploadState::idle(), Middle::clock, Right::stop, true, {}},
      {"processing", true, runner::HUDUploadState::idle(), Middle::processing, Right::spinner, false, {}},
      {"uploading, no figure yet", true, runner::HUDUploadState::uploading(), Middle::uploading, Right::spinner, false, {}},
      {"uploading 0.0", true, runner::HUDUploadState::uploading(0.0), Middle::uploading, Right::ring, false, "0%"},
      {"uploading 0.4567", true, runner::HUDUploadState::uploading(0.4567), Middle::uploading, Right::ring, false, "45%"},
      {"uploading 1.3", false, runner::HUDUploadState::uploading(1.3), Middle::uploading, Right::ring, false, "130%"},
      {"mixdown at 0.62", true, runner::HUDUploadState::finishing(0.62), Middle::processing, Right::ring, false, "62%"},
      {"completed, processing", true, runner::HUDUploadState::completed(), Middle::completed, Right::completedMark, false, {}},
      {"completed", false, runner::HUDUploadState::completed(), Middle::completed, Right::completedMark, true, {}},
      {"failed, processing", true, runner::HUDUploadState::failed(twenty), Middle::failed, Right::failedMark, false, twenty},
      {"failed, 25 graphemes", false, runner::HUDUploadState::failed(twenty + QStringLiteral("!!!!!")), Middle::failed,
       Right::failedMark, true, twenty + QStringLiteral("...")},
      {"failed, emoji count once", false, runner::HUDUploadState::failed(QString(19, QLatin1Char('x')) + family + family),
       Middle::failed, Right::failedMark, true, QString(19, QLatin1Char('x')) + family + QStringLiteral("...")},
  };
  // One view goes through all the rows, so a state that left something of the previous one behind
  // would show up.
  runner::RecordingHUDView view;
  for (const auto& c : cases) {
    view.setState(65, c.processing, c.upload);
    EXPECT_EQ(view.middleItem(), c.middle) << c.name;
    EXPECT_EQ(view.rightItem(), c.right) << c.name;
    EXPECT_EQ(view.hasControls(), c.controls) << c.name;
    // The figure and the failure text are checked only in states that display them.
    if (c.middle == Middle::uploading || c.middle == Middle::processing) {
      EXPECT_EQ(view.percentText(), c.detail) << c.name;
    }
    if (c.middle == Middle::failed) {
      EXPECT_EQ(view.failureDetail(), c.detail) << c.name;
    }
  }
  view.setState(0, false, runner::HUDUploadState::uploading(1.3));
  // The text may read 130%, but the arc stops at a full turn.
  EXPECT_DOUBLE_EQ(view.ringFraction(), 1.0) << "a full ring at most";
}

TEST_F(RecordingPanelTest, PlacedAtTheCornerAndItsFrameKeptPerKind) {
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // QRect's right edge is inclusive, hence the + 1: on a screen 1920 wide at 0, 1919 + 1 - 220
  // gives 1700.
  const QRect corner(screen.right() + 1 - 220, screen.top() + 60, 200, 70);
  // Both settings are written before make, which is when a panel reads its own key.
  settings.setValue(runner::RecordingHUDPanel::positionKey(runner::RecordingType::audioRecording),
                    QStringLiteral("{{100, 100}, {200, 70}}"));
  settings.setValue(runner::RecordingHUDPanel::positionKey(runner::RecordingType::screenRecording), QStringLiteral("nonsense"));
  make(runner::RecordingType::audioRecording);
  EXPECT_EQ(hud->panel().frameInScreenSpace(), QRectF(100, 100, 200, 70)) << "restored at creation";
  showFully(nowMs());
  EXPECT_EQ(hud->panel().geometry(), corner) << "every show goes to the corner";
  // Moved away from the corner so that the frame saved by the hide can be told apart from the
  // default place.
  hud->panel().move(40, 50);
  hud->hide();
  settle();
  // Saved frames measure y upwards from the bottom of the primary screen to the panel's lower
  // edge. With that bottom at 1080, a top of 50 and a height of 70 are stored as 1080 - 50 - 70 =
  // 960.
  EXPECT_EQ(runner::frameFromText(*settings.string("AudioRecordingHUDPosition")),
            QRectF(40, runner::primaryScreenBottom() - 50 - 70, 200, 70));
  make(runner::RecordingType::screenRecording);
  EXPECT_EQ(hud->panel().geometry(), corner) << "an unreadable frame: the corner";
}

TEST_F(RecordingPanelTest, DroppedRightAfterItsHideItStillSavesAndFadesOut) {
  showFully(nowMs());
  hud->panel().move(40, 50);
  QPointer<runner::HUDFloatingPanel> window(&hud->panel());
  hud->hide();
  // No events are drained between the hide and this, so saving and handing over the window can't
  // rely on queued work.
  hud.reset();  // as the router does on hideScreenRecordingHUD
  // Read before any event has run: the frame has to be stored within hide or the destructor.
  EXPECT_EQ(runner::frameFromText(settings.string("ScreenRecordingHUDPosition").value_or("")),
            QRectF(40, runner::primaryScreenBottom() - 50 - 70, 200, 70));
  ASSERT_FALSE(window.isNull());
  EXPECT_TRUE(window->isVisible()) << "still fading out";
  settle();
  clock.advance(120ms);
  // Deferred deletions are carried out by an event loop, and none is running here, so they are
  // sent by hand.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull()) << "gone once faded";
  // Dropping the panel must not pass for a stop request.
  EXPECT_TRUE(sent.isEmpty());
}

}  // namespace
