/*
 * Drives the recorder manager through the shared fixture, with a scripted audio recorder in place
 * of a real one. A test sets the shared script in audio_, starts and stops through the fixture's
 * blocking helpers, then checks the outcome, the status map or the configuration the recorder was
 * given. Tests that need a start or stop in flight call the manager directly, keep the task, and
 * finish the held promise before waiting for it.
 */
#include "RecorderFixture.h"

#include <gtest/gtest.h>

using namespace runner;
using namespace recorder_tests;

namespace {

TEST_F(RecorderFixture, EachModeTakesItsPath) {
  struct Case {
    const char* mode;
    std::optional<RecordingError::Kind> error;
    bool audioOnly;
  };
  const std::vector<Case> cases = {
      {"system_audio_with_mic", std::nullopt, true},
      {"audio_only", std::nullopt, true},
      // No display chosen yet: the screen path is taken and refuses.
      {"screen_with_audio", RecordingError::Kind::noContentSelected, false},
      {"screen_with_audio_and_mic", RecordingError::Kind::noContentSelected, false},
      {"screen_only", RecordingError::Kind::invalidRecordingMode, false},
      {"", RecordingError::Kind::invalidRecordingMode, false},
  };
  for (const Case& c : cases) {
    // The count grows over the whole test, so the difference is taken for each case: 1 when an
    // audio recorder was made, 0 when the mode was refused or took the screen path.
    const int madeBefore = audio_->made;
    const auto error = start(request(QString::fromLatin1(c.mode)));
    ASSERT_EQ(error.has_value(), c.error.has_value()) << c.mode;
    if (error) EXPECT_EQ(error->kind, *c.error) << c.mode;
    EXPECT_EQ(audio_->made - madeBefore, c.audioOnly ? 1 : 0) << c.mode;
    EXPECT_EQ(manager().isRecording(), !c.error) << c.mode;
    // The cases share one manager, so a recording that began has to end before the next case
    // starts.
    if (manager().isRecording()) ASSERT_TRUE(std::holds_alternative<StopRecordingResult>(stop())) << c.mode;
  }
  EXPECT_EQ(RecordingError{RecordingError::Kind::invalidRecordingMode}.description(),
            QStringLiteral("Invalid recording mode specified"));
}

TEST_F(RecorderFixture, AnEmptyConfigurationRecordsAudioWithBothSources) {
  RecordingStartRequest r = request({});
  // Clearing the map removes the recordingMode key altogether. That differs from the empty mode
  // string, which is refused as invalid in the test above.
  r.config = {};
  ASSERT_FALSE(start(r));
  EXPECT_EQ(manager().recordingMode(), QStringLiteral("system_audio_with_mic"));
  const QVariantMap status = manager().getMacRecordingStatus();
  EXPECT_EQ(status.value("includeSystemAudio"), true);
  EXPECT_EQ(status.value("includeMicrophone"), true);
}

TEST_F(RecorderFixture, TheUploadPathReportsTheUploadThatRan) {
  // Audio modes: the audio-only recorder gets the delegate only with all ids.
  struct Case {
    const char* name;
    bool apiConfigured;
    bool explicitDelegate;
    // Whether the request carries a team, a folder and a file name; the temporary id is set either
    // way.
    bool ids;
    bool usesDelegate;
    // Differs from usesDelegate when ids are missing: the manager then has a delegate, but the
    // recorder's configuration gets none.
    bool uploadHandedOver;
  };
  const std::vector<Case> cases = {
      {"nothing configured", false, false, true, false, false},
      {"configured, no ids", true, false, false, true, false},
      {"configured with ids", true, false, true, true, true},
      {"explicit delegate with ids", false, true, true, true, true},
      {"explicit delegate, no ids", false, true, false, true, false},
  };
  for (const Case& c : cases) {
    // The fixture's environment reads this flag through a callback, so changing it between cases
    // works although the manager already exists.
    apiConfigured_ = c.apiConfigured;
    RecordingStartRequest r = request(QStringLiteral("audio_only"), c.ids);
    if (c.explicitDelegate) r.uploadDelegate = std::make_shared<FakeChunkUploadDelegate>();
    ASSERT_FALSE(start(r)) << c.name;
    EXPECT_EQ(manager().usesNativeUploadDelegate(), c.usesDelegate) << c.name;
    EXPECT_EQ(audio_->lastConfig->uploadDelegate != nullptr, c.uploadHandedOver) << c.name;
    const auto outcome = stop();
    ASSERT_TRUE(std::holds_alternative<StopRecordingResult>(outcome)) << c.name;
    const auto& result = std::get<StopRecordingResult>(outcome);
    // Reported true only when parts were actually uploaded.
    EXPECT_EQ(result.usedNativeUpload, c.uploadHandedOver) << c.name;
    // The request asked for rec_1.mp4; the path here is the fake's default stop answer, so the
    // result carries what the recorder returned.
    EXPECT_EQ(result.filePath.value_or("none").toStdString(), "/tmp/mixed.m4a") << c.name;
  }
  // Both values were recorded by the fixture's delegate factory, so they show the manager passing
  // on the audio source and the request's temporary id.
  EXPECT_EQ(autoSource_, MacUploadSourceType::audio);
  EXPECT_EQ(autoDelegate_->temporaryFileId, QStringLiteral("pending_X"));
}

TEST_F(RecorderFixture, StopWithNothingRecordingIsAnEmptyResult) {
  const auto outcome = stop();
  ASSERT_TRUE(std::holds_alternative<StopRecordingResult>(outcome));
  const QVariantMap map = std::get<StopRecordingResult>(outcome).toDictionary();
  // QVariantMap sorts its keys, so the expected list is alphabetical. The keys stay present even
  // when their values are null.
  EXPECT_EQ(map.keys(), (QStringList{"filePath", "nativeUploadFileId", "usedNativeUpload"}));
  EXPECT_TRUE(map.value("filePath").isNull());
  EXPECT_EQ(map.value("usedNativeUpload"), false);
  EXPECT_TRUE(map.value("nativeUploadFileId").isNull());
}

TEST_F(RecorderFixture, ASecondStartWhileTheFirstIsStartingIsRefused) {
  // Set before the start, since the fake reads it when its own start runs; it then suspends until
  // release is finished.
  audio_->holdStart = true;
  auto first = manager().startMacRecording(request(QStringLiteral("audio_only")));
  // After the sound server has answered, off the main thread.
  ASSERT_TRUE(testsupport::waitUntil([&] { return audio_->release != nullptr; }));
  const auto second = start(request(QStringLiteral("audio_only")));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->kind, RecordingError::Kind::alreadyRecording);
  EXPECT_EQ(second->description(), QStringLiteral("Recording is already in progress"));
  audio_->release->finish();
  EXPECT_FALSE(QCoro::waitFor(std::move(first)));
  EXPECT_TRUE(manager().isRecording());
  // One recorder made in total: the refused start got no further than the manager.
  EXPECT_EQ(audio_->made, 1);
}

TEST_F(RecorderFixture, AnAudioStopTellsHowFarItsMixdownIsUntilItEnds) {
  ASSERT_FALSE(start(request(QStringLiteral("audio_only"))));
  std::vector<double> told;
  manager().setStopProgressObserver([&](double fraction) { told.push_back(fraction); });
  audio_->holdStop = true;
  auto stopping = manager().stopMacRecording();
  // Two calls are awaited, not one, to show that progress is told repeatedly while the stop is
  // held. The 0.25 below is the fake's fixed postProcessingProgress.
  EXPECT_TRUE(testsupport::waitUntil([&] { return told.size() >= 2; }, 5000));
  ASSERT_FALSE(told.empty());
  EXPECT_DOUBLE_EQ(told.front(), 0.25);
  ASSERT_TRUE(audio_->stopRelease);
  audio_->stopRelease->finish();
  EXPECT_TRUE(std::holds_alternative<StopRecordingResult>(QCoro::waitFor(std::move(stopping))));
  const size_t atTheEnd = told.size();
  // The condition can't become true, so this spends the full three intervals, long enough for a
  // timer still running to be noticed.
  testsupport::waitUntil([] { return false; }, 3 * int(MacRecorderManager::kStopProgressInterval.count()));
  EXPECT_EQ(told.size(), atTheEnd) << "nothing told after the stop";
}

TEST_F(RecorderFixture, AFailedAudioStartReleasesTheRecorder) {
  audio_->startError = AudioOnlyRecorderError{AudioOnlyRecorderError::Kind::microphone, QStringLiteral("no mic")};
  const auto error = start(request(QStringLiteral("audio_only")));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->description(), QStringLiteral("no mic"));
  EXPECT_FALSE(manager().isRecording());
  // The fake's status carries isPostProcessing in every state, so its absence shows that the
  // manager no longer asks the failed recorder.
  EXPECT_FALSE(manager().getMacRecordingStatus().contains("isPostProcessing"));
}

TEST_F(RecorderFixture, StatusHasItsKeysAndAPositiveDuration) {
  EXPECT_EQ(manager().getMacRecordingStatus().value("duration").typeId(), QMetaType::Int);
  timing::VirtualClock clock;
  // Installed before the start, so that the start time is taken from the virtual clock.
  timing::Clock::setCurrent(&clock);
  ASSERT_FALSE(start(request(QStringLiteral("audio_only"))));
  audio_->stopResult = AudioOnlyRecording{QStringLiteral("/tmp/a.m4a")};
  QVariantMap status = manager().getMacRecordingStatus();
  EXPECT_EQ(status.keys(), (QStringList{"duration", "includeMicrophone", "includeSystemAudio", "isPaused",
                                        "isPostProcessing", "isRecording", "postProcessingProgress"}));
  EXPECT_EQ(status.value("isPostProcessing"), true);
  EXPECT_EQ(status.value("postProcessingProgress"), 0.25);
  stop();
  // This advance comes after the stop, yet the duration below is 1.5 s: the status still counts
  // from the start of the recording.
  clock.advance(std::chrono::milliseconds(1500));
  status = manager().getMacRecordingStatus();
  timing::Clock::setCurrent(nullptr);
  EXPECT_EQ(status.keys(), (QStringList{"duration", "includeMicrophone", "includeSystemAudio", "isPaused", "isRecording"}));
  EXPECT_DOUBLE_EQ(status.value("duration").toDouble(), 1.5);
  EXPECT_EQ(status.value("isRecording"), false);
}

TEST_F(RecorderFixture, TheChunkBackupLiesBesideTheFile) {
  EXPECT_EQ(MacRecorderManager::chunkBackupPath("/a/rec_1.mp4"), QStringLiteral("/a/rec_1_chunk_backup.mp4"));
  // Only the last dot of the file name marks the extension: rec.x.mov splits into rec.x and .mov,
  // and the dot in the directory b.c is left alone.
  EXPECT_EQ(MacRecorderManager::chunkBackupPath("/a/b.c/rec.x.mov"), QStringLiteral("/a/b.c/rec.x_chunk_backup.mov"));
}

}  // namespace
