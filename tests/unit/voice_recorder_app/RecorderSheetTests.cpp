// The New Recording sheet driven like a user against a scripted runner on
// virtual time: joining a running recording, the 385 ms before the start,
// a refused start, a failed pause, stop and cancel.
#include "RecorderSheetTest.h"

#include "features/voice_recorder/MobileRecorderSheet.h"
#include "features/voice_recorder/RecordingTimer.h"
#include "features/voice_recorder/RecordingWaveform.h"
#include "engine/MethodChannel.h"
#include "widgets/DialogRoute.h"

using app::MobileRecorderSheet;
using namespace std::chrono_literals;

namespace {

using voicetest::RecorderSheetTest;

TEST_F(RecorderSheetTest, OpenedWhileRecordingItStartsNothingAndShowsTheRunningClock) {
  // Started through the controller with no sheet open, which accounts for the one consent question
  // and the one runner start counted at the end.
  auto started = voicetest::finish(time.clock, logic->toggleRecording(&window));
  ASSERT_TRUE(recorder.isRecording());
  voicetest::advance(time.clock, 5s, 100ms);
  ASSERT_NE(open(), nullptr);
  // 380 ms is just short of the 385 ms delay, so the spinner still shows. The 10 ms below bring it
  // to 390 and past the delay.
  voicetest::advance(time.clock, 380ms);
  EXPECT_TRUE(shown("recorderSheetSpinner"));
  EXPECT_FALSE(shown("recordingControls"));
  voicetest::advance(time.clock, 10ms);
  EXPECT_TRUE(sheet()->isStarted());
  EXPECT_FALSE(shown("recorderSheetSpinner"));
  EXPECT_TRUE(shown("recordingControls"));
  EXPECT_TRUE(shown("waveform"));
  // The sheet shows the holder's count and not one of its own: 5 s before it opened plus 0.39 s
  // since are still 00:05.
  EXPECT_EQ(clock(), "00:05");
  EXPECT_TRUE(sheet()->pulse().isRunning());
  // Still the one start from before the sheet, so opening it joined the recording instead of
  // starting another.
  EXPECT_EQ(runner.count("startRecording"), 1);
  EXPECT_EQ(consentAsked, 1);
}

TEST_F(RecorderSheetTest, ClosingWithin385MillisecondsStartsNothing) {
  ASSERT_NE(open(), nullptr);
  voicetest::advance(time.clock, 380ms);
  // Closed 5 ms before the start is due.
  ASSERT_TRUE(app::DialogRoute::pop(sheet()));
  // Runs well past the 385 ms, so that a timer left over from the closed sheet would fire and be
  // noticed.
  voicetest::advance(time.clock, 2s, 100ms);
  EXPECT_EQ(consentAsked, 0);
  EXPECT_EQ(runner.count("startRecording"), 0);
  EXPECT_FALSE(recorder.isRecording());
}

TEST_F(RecorderSheetTest, ItStartsAfter385MillisecondsAndStopSavesAndCloses) {
  ASSERT_NE(open(), nullptr);
  voicetest::advance(time.clock, 380ms);
  EXPECT_EQ(runner.count("startRecording"), 0);
  voicetest::advance(time.clock, 10ms);
  // Passing the delay begins the start, but consent and the runner's answer follow asynchronously,
  // hence the wait.
  settle([&] { return sheet()->isStarted(); });
  EXPECT_EQ(runner.count("startRecording"), 1);
  writeRecording();
  voicetest::advance(time.clock, 3s, 100ms);
  EXPECT_EQ(clock(), "00:03");
  QList<double> levels(120, -12.0);
  // Emitted straight from the audio service, without a real microphone; the waveform must hold
  // exactly these 120 levels.
  emit logic->audioService().levelsChanged(levels);
  EXPECT_EQ(child<app::RecordingWaveform>("waveform")->levels(), levels);

  click("recordingStop");
  // Looked at before any settle, because the saving view is gone once the sheet has closed.
  EXPECT_TRUE(shown("recorderSheetSaving"));
  EXPECT_FALSE(shown("recordingControls"));
  settle([&] { return sheet() == nullptr; }, 3s);
  EXPECT_EQ(sheet(), nullptr);
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_EQ(uploads.size(), 1);
  EXPECT_TRUE(toasts().contains("Recording saved successfully"));
}

// A start the controller refused shows neither clock nor controls, so there
// is no stop that would start a recording unseen.
TEST_F(RecorderSheetTest, ARefusedStartShowsNoStopControl) {
  struct Row {
    const char* name;
    // Run after the inputs are reset, so a row changes just the one thing its name tells.
    std::function<void()> script;
    const char* closeDialogWith;  // none: no dialog
  };
  const std::vector<Row> rows = {
      {"consent refused", [&] { consent = false; }, nullptr},
      {"microphone refused", [&] { runner.microphone = false; }, "recorderPermissionCancelButton"},
      {"microphone in use", [&] { runner.answers["startRecording"] = engine::MethodResponse::error("mic_in_use"); },
       "micInUseOkButton"},
      {"start failed", [&] { runner.answers["startRecording"] = engine::MethodResponse::error("SETUP_FAILED"); },
       nullptr},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Consent, microphone and answers are fixture state. Without the reset the refused consent of
    // the first row would stop the later ones before they reach their own failure.
    consent = true;
    runner.microphone = true;
    runner.answers.clear();
    row.script();
    ASSERT_NE(open(), nullptr);
    voicetest::advance(time.clock, 390ms);
    if (row.closeDialogWith) {
      settle([&] { return modal() != nullptr; });
      ASSERT_NE(modal(), nullptr);
      click(row.closeDialogWith, modal());
    }
    // Neither initialising nor started is the refused state: the sheet stays open but offers
    // nothing to press for a recording.
    settle([&] { return !sheet()->isInitialising(); });
    EXPECT_FALSE(sheet()->isInitialising());
    EXPECT_FALSE(sheet()->isStarted());
    EXPECT_FALSE(shown("recordingControls"));
    EXPECT_FALSE(shown("recordingTimer"));
    EXPECT_FALSE(sheet()->pulse().isRunning());
    EXPECT_FALSE(recorder.isRecording());
    // Taken as it stands and not as a fixed number, since the count adds up over the rows and not
    // each refusal reaches the runner. One more second must not raise it, so the sheet does not
    // retry by itself.
    const int starts = runner.count("startRecording");
    voicetest::advance(time.clock, 1s, 100ms);
    EXPECT_EQ(runner.count("startRecording"), starts);
    ASSERT_TRUE(app::DialogRoute::pop(sheet()));
    // Both must be gone before the next row, whose waits look for a new dialog and a new sheet.
    settle([&] { return modal() == nullptr && sheet() == nullptr; });
  }
}

// The failure comes from leaving pauseRecording unscripted. With a success answer, as the live
// activity test sets, the holder would pause.
TEST_F(RecorderSheetTest, AFailedPauseLeavesTheClockAndThePulseRunning) {
  openAndStart();
  click("recordingPauseResume");
  settle([&] { return runner.count("pauseRecording") == 1; });
  // The count of calls rises when the request arrives. This gives the sheet time to handle the
  // answer as well before its state is checked.
  voicetest::advance(time.clock, 100ms);
  EXPECT_EQ(runner.count("pauseRecording"), 1);
  EXPECT_FALSE(recorder.isPaused());
  EXPECT_TRUE(sheet()->pulse().isRunning());
  EXPECT_FALSE(child<app::RecordingTimer>("recordingTimer")->showsPaused());
  // The clock and the pulse are both noted and compared after 2 s, since a running flag alone
  // would not show that they still move.
  const QString before = clock();
  const qreal pulse = sheet()->pulse().value();
  voicetest::advance(time.clock, 2s, 100ms);
  EXPECT_NE(clock(), before);
  EXPECT_NE(sheet()->pulse().value(), pulse);
  EXPECT_TRUE(recorder.isRecording());
}

TEST_F(RecorderSheetTest, TheDiscardOfCancelEndsTheRecordingAndCloses) {
  openAndStart();
  click("recordingCancel");
  settle([&] { return modal() != nullptr; });
  click("recordingCancelKeep", modal());
  // The first dialog must be gone before cancel is pressed again, or the next wait would take it
  // for the new one.
  settle([&] { return modal() == nullptr; });
  // Keeping the recording changes nothing: it runs on and the sheet stays open for the second
  // attempt.
  EXPECT_TRUE(recorder.isRecording());
  EXPECT_NE(sheet(), nullptr);
  click("recordingCancel");
  settle([&] { return modal() != nullptr; });
  click("recordingCancelDiscard", modal());
  settle([&] { return sheet() == nullptr; });
  EXPECT_EQ(sheet(), nullptr);
  EXPECT_FALSE(recorder.isRecording());
  EXPECT_TRUE(uploads.isEmpty());
}

// Actions pressed outside the app reach the open sheet; a closed sheet
// leaves none of its callbacks behind.
TEST_F(RecorderSheetTest, LiveActivityActionsRunTheSheetsPauseResumeAndStop) {
  // The answer comes once the sheet's action is over, which waits on virtual time.
  const auto action = [&](const char* name) {
    // The callback writes to this local by reference, so the wait below must see the answer before
    // the lambda returns.
    std::optional<engine::MethodResponse> answer;
    engine::MethodChannel(messenger.runner(), QString::fromLatin1(engine::channels::kRecorderEvents))
        .invokeMethod(QStringLiteral("liveActivityAction"), QVariantMap{{"action", name}},
                      [&](const engine::MethodResponse& r) { answer = r; });
    settle([&] { return answer.has_value(); }, 3s);
    // An assertion inside a lambda leaves the lambda and not the test, so the steps after a failed
    // action still run.
    ASSERT_TRUE(answer && answer->isSuccess()) << name;
  };
  // Pause and resume take effect only when the runner agrees, so both need a success answer here.
  runner.answers["pauseRecording"] = engine::MethodResponse::success();
  runner.answers["resumeRecording"] = engine::MethodResponse::success();
  openAndStart();
  action("pause");
  settle([&] { return recorder.isPaused(); });
  EXPECT_TRUE(recorder.isPaused());
  EXPECT_FALSE(sheet()->pulse().isRunning());
  EXPECT_TRUE(child<app::RecordingTimer>("recordingTimer")->showsPaused());
  action("resume");
  settle([&] { return !recorder.isPaused(); });
  EXPECT_TRUE(sheet()->pulse().isRunning());

  action("stop");
  settle([&] { return sheet() == nullptr; }, 3s);
  EXPECT_EQ(sheet(), nullptr);
  EXPECT_EQ(uploads.size(), 1);
  EXPECT_FALSE(recorder.isRecording());
  // The stop ran through the sheet's own callback, which saved the recording, so the holder's
  // fallback was not used.
  EXPECT_EQ(runner.count("stopMultipartRecording"), 0);
  // No sheet: the holder falls back to the recorder channel.
  testsupport::drainEvents();
  // Set directly on the holder, so there is something to stop with neither a sheet nor a runner
  // recording.
  recorder.setRecording(true);
  runner.answers["stopMultipartRecording"] = engine::MethodResponse::notImplemented();
  action("stop");
  // The one call shows that the closed sheet took its stop callback away; had it stayed, the
  // action would have gone there and not to the runner.
  EXPECT_EQ(runner.count("stopMultipartRecording"), 1);
}

TEST(RecorderSheetPlan, WhatTheBodyShows) {
  struct Row {
    const char* name;
    bool initialising, started, saving;
    bool spinner, clock, controls, savingShown;
  };
  // The first three values are the flags given to plan(), the other four what it must show. In the
  // last row no flag is set, the state after a refused start, and nothing at all is shown.
  for (const Row& r : std::vector<Row>{{"initialising", true, false, false, true, false, false, false},
                                       {"started", false, true, false, false, true, true, false},
                                       {"saving", false, false, true, false, false, false, true},
                                       {"refused", false, false, false, false, false, false, false}}) {
    const auto p = MobileRecorderSheet::plan(r.initialising, r.started, r.saving);
    EXPECT_EQ(p.spinner, r.spinner) << r.name;
    EXPECT_EQ(p.clock, r.clock) << r.name;
    EXPECT_EQ(p.controls, r.controls) << r.name;
    EXPECT_EQ(p.saving, r.savingShown) << r.name;
  }
}

}  // namespace
