/*
 * Sends window-control calls from the app side and checks which recording or dictation panel each
 * one reaches, and which panel callbacks come back as messages. Panel calls land in one shared
 * journal, in order across all panels, and messages to the app land in `heard`; the tests compare
 * both. Panels are made on demand by the fixture's factories, so the order of calls in a test
 * decides which panel, if any, a later call finds.
 */
#include "WindowControlFixture.h"

namespace windowcontroltest {
namespace {

using namespace std::chrono_literals;

class HUDRoutingTest : public WindowControlFixture {};

TEST_F(HUDRoutingTest, EachCallReachesThePanelOfItsKind) {
  struct Step {
    const char* method;
    QVariant arguments;
    QStringList journalAdds;
  };
  // The rows run on one channel, so each depends on the panels left by the rows before it. The
  // number after # counts recording panels of both kinds together: screen is made first and gets
  // 1, audio gets 2. QVariant would convert the text "yes" to true, so show(0) in that row proves
  // that the value's type is checked.
  const std::vector<Step> steps = {
      {"updateScreenRecordingState", true, {}},  // no panel yet: only logged
      {"showScreenRecordingHUD", QVariantMap{{"recordingStartTimeMs", qint64(1700000000000)}},
       {"screen#1 show(1700000000000)"}},
      {"showAudioRecordingHUD", QVariantMap{}, {"audio#2 show(none)"}},
      {"updateScreenRecordingState", false, {"screen#1 state(0)"}},
      {"updateAudioRecordingState", true, {"audio#2 state(1)"}},
      {"showScreenRecordingUploadProgress", {}, {"screen#1 showUpload"}},
      {"hideScreenRecordingUploadProgress", {}, {"screen#1 hideUpload"}},
      {"completeAudioRecordingUpload", {}, {"audio#2 complete"}},
      // Completing leaves the panel held: a hide reaches it once more.
      {"hideAudioRecordingHUD", {}, {"audio#2 hide", "audio#2 destroyed with callback"}},
      {"hideAudioRecordingHUD", {}, {}},
      {"updateAudioRecordingState", true, {}},
      {"showDictationHUD", QVariantMap{{"offsetForRecording", true}}, {"dictation show(1)"}},
      {"showDictationHUD", QVariantMap{{"offsetForRecording", "yes"}}, {"dictation show(0)"}},
      {"updateDictationProcessingState", true, {"dictation processing(1)"}},
      {"updateDictationRecordingState", true, {}},
      {"updateDictationTranscriptionText", QStringLiteral("hello"), {"dictation text(hello)"}},
      {"hideDictationHUD", {}, {"dictation hide"}},
  };
  for (const auto& step : steps) {
    // Only what this step adds is compared. At the audio show `before` is 1, so mid(1) leaves just
    // "audio#2 show(none)".
    const qsizetype before = journal.calls.size();
    const auto response = call(QString::fromLatin1(step.method), step.arguments);
    EXPECT_TRUE(response.isSuccess()) << step.method;
    EXPECT_FALSE(response.value.isValid()) << step.method;
    EXPECT_EQ(journal.calls.mid(before), step.journalAdds) << step.method;
  }
  // Both shows and the updates used one panel: a second dictation show does not replace it, as a
  // second recording show does.
  EXPECT_EQ(dictationHUDsMade, 1);
  EXPECT_EQ(heardMethods(), QStringList());
}

TEST_F(HUDRoutingTest, TranscriptionBeforeAnyShowMakesTheOnePanelWithoutShowingIt) {
  call("updateDictationTranscriptionText", QStringLiteral("early"));
  call("preloadDictationHUD");
  call("showDictationHUD");
  EXPECT_EQ(dictationHUDsMade, 1);
  EXPECT_EQ(journal.calls, QStringList({"dictation text(early)", "dictation show(0)"}));
}

TEST_F(HUDRoutingTest, PreloadMakesThePanelAfterTheAnswer) {
  // call() drains the event loop once the answer is in, so a panel made after the answer exists by
  // the count below.
  call("preloadDictationHUD");
  EXPECT_EQ(dictationHUDsMade, 1);
  ASSERT_NE(channel->huds().dictationHUD(), nullptr);
}

TEST_F(HUDRoutingTest, DictationPanelStopRequestReachesTheApp) {
  call("updateDictationTranscriptionText", QStringLiteral("words"));
  runner::DictationHUD* hud = channel->huds().dictationHUD();
  ASSERT_NE(hud, nullptr);
  ASSERT_TRUE(hud->onStop);
  hud->onStop();
  // There is no latch: a repeated request is sent to the app again.
  hud->onStop();
  EXPECT_EQ(heardMethods(), QStringList({"stopDictation", "stopDictation"}));
  // The panel's own state is the app's to change.
  EXPECT_EQ(journal.calls, QStringList({"dictation text(words)"}));
}

TEST_F(HUDRoutingTest, RecordingPanelStopRequestsReachTheAppByKind) {
  call("showScreenRecordingHUD");
  call("showAudioRecordingHUD");
  ASSERT_EQ(recordingHUDs.size(), 2u);
  ASSERT_TRUE(recordingHUDs[0]->onStop && recordingHUDs[1]->onStop);
  recordingHUDs[0]->onStop();
  recordingHUDs[1]->onStop();
  EXPECT_EQ(heardMethods(), QStringList({"stopScreenRecording", "stopAudioRecording"}));
}

TEST_F(HUDRoutingTest, ClosedPanelTellsTheAppOnceAndLaterCallsReachNoPanel) {
  call("showScreenRecordingHUD");
  ASSERT_EQ(recordingHUDs.size(), 1u);
  // The close makes the router let go of the panel, so recordingHUDs[0] may dangle from here on.
  recordingHUDs[0]->userCloses();
  EXPECT_EQ(heardMethods(), QStringList({"onScreenRecordingHUDClosed"}));
  EXPECT_EQ(channel->huds().recordingHUD(runner::RecordingType::screenRecording), nullptr);
  // Taken after the close, so the entries the close itself wrote are not counted.
  const qsizetype before = journal.calls.size();
  call("hideScreenRecordingHUD");
  call("updateScreenRecordingState", true);
  EXPECT_EQ(journal.calls.size(), before);
  EXPECT_EQ(heardMethods(), QStringList({"onScreenRecordingHUDClosed"}));
}

TEST_F(HUDRoutingTest, ProcessingPanelIgnoresItsClose) {
  call("showAudioRecordingHUD");
  // Upload progress puts the panel in its processing state, in which userCloses() returns before
  // it runs onClose.
  call("showAudioRecordingUploadProgress");
  recordingHUDs[0]->userCloses();
  EXPECT_EQ(heardMethods(), QStringList());
  EXPECT_NE(channel->huds().recordingHUD(runner::RecordingType::audioRecording), nullptr);
}

TEST_F(HUDRoutingTest, SecondShowReplacesThePanelAndTheFirstClosesSilently) {
  call("showScreenRecordingHUD");
  // The replaced panel is released with its callback cleared; it is not hidden.
  call("showScreenRecordingHUD", QVariantMap{{"recordingStartTimeMs", 5.0}});
  ASSERT_EQ(recordingHUDs.size(), 2u);
  EXPECT_EQ(channel->huds().recordingHUD(runner::RecordingType::screenRecording), recordingHUDs[1]);
  // A plain "destroyed" means onClose was empty by then; the fake would otherwise write "destroyed
  // with callback". The double 5.0 is accepted as a start time and arrives as 5.
  EXPECT_EQ(journal.calls, QStringList({"screen#1 show(none)", "screen#1 destroyed", "screen#2 show(5)"}));
  recordingHUDs[1]->userCloses();
  EXPECT_EQ(heardMethods(), QStringList({"onScreenRecordingHUDClosed"}));
}

TEST_F(HUDRoutingTest, AppsOwnStopComesStraightBack) {
  call("stopAudioRecording");
  call("stopScreenRecording");
  EXPECT_EQ(heardMethods(), QStringList({"stopAudioRecording", "stopScreenRecording"}));
  EXPECT_TRUE(journal.calls.isEmpty());
}

TEST_F(HUDRoutingTest, ClosedEventsFromTheAppAreOnlyLogged) {
  // Answered with success but, unlike the stop calls, not sent back to the app.
  EXPECT_TRUE(call("onScreenRecordingHUDClosed").isSuccess());
  EXPECT_TRUE(call("onAudioRecordingHUDClosed").isSuccess());
  EXPECT_EQ(heardMethods(), QStringList());
}

}  // namespace
}  // namespace windowcontroltest
