/*
 * Records real sound from a private sound server through AudioSessionRecorder, then checks the
 * mixed file, the two-track file behind it, the live upload, the status and the errors. SoundRig
 * runs the server and plays tones into its sinks; RecorderRig connects a recorder to that server
 * and keeps the event loop turning while it captures. The tests decode the resulting files and
 * compare track counts, lengths and levels with those computed from the tones. Capture takes real
 * time, so lengths are checked against measured time or with wide margins. Tests that measure
 * levels start their tones before the recorder.
 */
#include "AudioTestMedia.h"
#include "FakeChunkUploadDelegate.h"
#include "PrivateSoundServer.h"
#include "TestWait.h"

#include "platform/capture/PulseConnection.h"
#include "runner/backup/SegmentBackupManager.h"
#include "runner/recording/AudioSessionRecorder.h"
#include "runner/recording/LiveAudioMixer.h"
#include "runner/recording/RecordingFolder.h"
#include "runner/upload/UploadNotificationCenter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>

namespace {

using runner::AudioOnlyRecorderError;
using runner::AudioOnlyStopResult;
using runner::AudioSessionRecorder;

// The amplitudes leave headroom for the final mix: 0.3 + 2.5 x 0.1 peaks at 0.55. A microphone
// tone of 0.3 would reach 1.05 and clip.
constexpr float kSystemAmp = 0.3f;
constexpr float kMicAmp = 0.1f;

// Returns no recording id and drops the segments, so these tests leave no crash backup behind.
class NoBackup : public runner::SegmentBackupManager {
 public:
  std::optional<QString> startNewRecording(const QString&, const QString&, const QString&,
                                           runner::SegmentBackupRecordingType, const QString&) override {
    return std::nullopt;
  }
  void saveSegment(const QByteArray&, int, qint64) override {}
};

// A sound server with a system output ("vsink", the default sink) and a
// separate microphone ("vmic", the default source, fed through "micsink"),
// each playing its own tone; or, without a microphone, the output alone
// (whose monitor is then the default source).
struct SoundRig {
  // A null sink discards what is played but offers it again on its monitor source. The remap turns
  // micsink's monitor into a source of its own, vmic, so the microphone hears the tone played into
  // micsink and not the one in vsink.
  explicit SoundRig(bool withMicrophone = true)
      : withMicrophone(withMicrophone),
        sound(withMicrophone ? QStringList{"module-null-sink sink_name=vsink", "module-null-sink sink_name=micsink",
                                           "module-remap-source master=micsink.monitor source_name=vmic"}
                             : QStringList{"module-null-sink sink_name=vsink"}) {}

  bool withMicrophone;
  PrivateSoundServer sound;
  QTemporaryDir dir;
  // Still playing when a test ends, as the tones are longer than the recordings; the destructor
  // stops them while the server member is still alive.
  std::vector<std::unique_ptr<QProcess>> players;

  // The recorder is given a server but no device names, so the defaults set here decide what it
  // captures. Returns false when the server does not come up.
  bool start() {
    if (!sound.start()) return false;
    sound.pactl({"set-default-sink", "vsink"});
    if (withMicrophone) sound.pactl({"set-default-source", "vmic"});
    return true;
  }
  // The tone file is named after the sink, so a second call for the same sink would overwrite the
  // first one's file. A failed ASSERT leaves only this helper, and the calling test carries on.
  // Choose seconds to cover the recorder's start as well as the recording.
  void play(const QString& sink, double frequency, float amplitude, double seconds) {
    const QString wav = dir.filePath(sink + ".wav");
    ASSERT_TRUE(audiotest::writeToneWav(wav, frequency, amplitude, seconds));
    auto player = std::make_unique<QProcess>();
    player->start("paplay", {"-s", sound.server(), "--device=" + sink, wav});
    ASSERT_TRUE(player->waitForStarted());
    players.push_back(std::move(player));
  }
  ~SoundRig() {
    for (auto& p : players) {
      p->kill();
      p->waitForFinished();
    }
  }
};

// The recorder is built on references to center and connection, so it is declared last and
// destroyed first.
struct RecorderRig {
  runner::UploadNotificationCenter center;
  std::unique_ptr<platform::capture::PulseConnection> connection;
  std::unique_ptr<AudioSessionRecorder> recorder;

  explicit RecorderRig(const QString& server) {
    connection = std::make_unique<platform::capture::PulseConnection>(QStringLiteral("recorder test"), server);
    recorder = std::make_unique<AudioSessionRecorder>(*connection, center,
                                                      [] { return std::make_unique<NoBackup>(); });
  }

  std::optional<AudioOnlyRecorderError> start(runner::AudioOnlyRecorderConfig config) {
    // Blocks on the coroutine while events keep being handled. An empty result means the recording
    // has started, which is why the tests use ASSERT_FALSE on it.
    return QCoro::waitFor(recorder->start(std::move(config)));
  }
  // Runs the event loop for `ms` of real time (capture is real).
  static void run(int ms) {
    QElapsedTimer t;
    t.start();
    // The extra second keeps the timeout from ending the wait before the elapsed time does.
    testsupport::waitUntil([&] { return t.elapsed() >= ms; }, ms + 1000);
  }
  // Stops, sampling the status while the stop runs.
  AudioOnlyStopResult stop(std::vector<QVariantMap>* statuses = nullptr) {
    // Polled here instead of using QCoro::waitFor, so that the status can be read while the stop
    // is still working.
    std::optional<AudioOnlyStopResult> result;
    // The lambda object is gone once this statement ends, but the coroutine runs on. It therefore
    // captures nothing and takes references as parameters; both targets live until the loop below
    // has seen the result.
    auto waiter = [](AudioSessionRecorder& recorder, std::optional<AudioOnlyStopResult>& out) -> QCoro::Task<> {
      out = co_await recorder.stop();
    }(*recorder, result);
    while (!result) {
      if (statuses) statuses->push_back(recorder->status());
      // The condition is never true, so this simply runs the event loop for about 5 ms between two
      // samples.
      testsupport::waitUntil([] { return false; }, 5);
    }
    // One more sample after the result, so the last entry shows the state once the stop is
    // complete.
    if (statuses) statuses->push_back(recorder->status());
    return *result;
  }
};

// The live upload's one part, written to `path` and decoded.
std::vector<audiotest::DecodedTrack> decodedUpload(const FakeChunkUploadDelegate& delegate, const QString& path) {
  // Anything but exactly one part gives an empty list, which the caller's check on the track count
  // then reports.
  if (delegate.parts.size() != 1u) return {};
  QFile out(path);
  EXPECT_TRUE(out.open(QIODevice::WriteOnly));
  out.write(delegate.parts[0].second);
  // Closed before decoding, so that the buffered bytes are in the file.
  out.close();
  return audiotest::decodeAudioTracks(path);
}

// Two seconds recorded towards a final path where a folder stands, so the
// mix cannot be written; the stop's answer and the recorder's own file.
struct BlockedMix {
  AudioOnlyStopResult result;
  // Lies outside the test's temporary directory, so the caller has to remove it.
  QString kept;
};

BlockedMix recordWithBlockedMix(const QString& server, const QString& finalPath) {
  RecorderRig r(server);
  // Makes finalPath a folder with something in it, which a file can neither be opened as nor
  // renamed over. Its parent exists, so the start still succeeds and the failure comes at the mix.
  EXPECT_TRUE(QDir().mkpath(finalPath + "/inside"));
  EXPECT_FALSE(r.start({finalPath, {}, {}, {}, nullptr}));
  // Read while recording, so the path is known whatever the recorder does with it during the stop.
  const QString kept = r.recorder->temporaryFilePath();
  RecorderRig::run(2'000);
  return {r.stop(), kept};
}

TEST(AudioSessionRecorder, RecordsBothSourcesUploadsLiveAndMixesThemIntoOneTrack) {
  SoundRig rig;
  ASSERT_TRUE(rig.start());
  // 20 s of tone cover the start and the 12 s recording, so the level window does not run into
  // silence.
  rig.play("vsink", 440, kSystemAmp, 20);
  rig.play("micsink", 1000, kMicAmp, 20);
  RecorderRig r(rig.sound.server());
  auto delegate = std::make_shared<FakeChunkUploadDelegate>();
  delegate->initAnswer = runner::InitializeUploadResponse{"file-5"};
  delegate->answerPartsAtOnce = true;

  EXPECT_EQ(r.recorder->status().value("duration"), QVariant(0)) << "no start time yet";
  const QString finalPath = rig.dir.filePath("Meeting.m4a");
  // Started before the request, while sinceItStarted begins after it was answered. Capture begins
  // somewhere between the two, which gives an upper and a lower bound for the file's length.
  QElapsedTimer sinceTheStartWasAsked;
  sinceTheStartWasAsked.start();
  ASSERT_FALSE(r.start({finalPath, "team-1", "folder-1", "Meeting.m4a", delegate}));
  QElapsedTimer sinceItStarted;
  sinceItStarted.start();
  const QString twoTrack = r.recorder->temporaryFilePath();
  // The unmixed tracks are the recording: in the runner's own folder, not
  // the temporary directory every user shares.
  const QFileInfo folder(QFileInfo(twoTrack).absolutePath());
  // If there is no recording folder, "none" makes the comparison fail instead of dereferencing an
  // empty optional.
  EXPECT_EQ(folder.absoluteFilePath(), QFileInfo(runner::RecordingFolder::path().value_or("none")).absoluteFilePath());
  EXPECT_NE(folder.absoluteFilePath(), QDir(QDir::tempPath()).absolutePath());
  // Masks out the owner's bits; what remains must be empty, so group and others have no access at
  // all.
  EXPECT_EQ(folder.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther |
                                    QFile::WriteOther | QFile::ExeOther),
            QFile::Permissions());
  EXPECT_TRUE(QFileInfo(twoTrack).fileName().startsWith("multitrack_audio_"));
  EXPECT_TRUE(twoTrack.endsWith(".m4a"));

  const auto second = r.start({rig.dir.filePath("other.m4a"), {}, {}, {}, nullptr});
  ASSERT_TRUE(second);
  EXPECT_EQ(second->description(), "Audio recording is already in progress");
  EXPECT_TRUE(r.recorder->isRecording()) << "the first recording goes on";

  RecorderRig::run(12'000);
  // The recording ran between these two: from some moment of the start to the stop.
  const double ranAtMost = double(sinceTheStartWasAsked.elapsed()) / 1000.0;
  const double ranAtLeast = double(sinceItStarted.elapsed()) / 1000.0;
  std::vector<QVariantMap> statuses;
  const AudioOnlyStopResult result = r.stop(&statuses);
  // The result holds a recording, an error or nothing (monostate). get_if returns null for the
  // other two, and the message tells them apart.
  const auto* recording = std::get_if<runner::AudioOnlyRecording>(&result);
  ASSERT_TRUE(recording) << (std::holds_alternative<AudioOnlyRecorderError>(result)
                                 ? std::get<AudioOnlyRecorderError>(result).description().toStdString()
                                 : "nothing");
  EXPECT_EQ(recording->filePath, finalPath);
  EXPECT_FALSE(QFile::exists(twoTrack)) << "the two-track file goes after a successful mix";

  // Post-processing rises from 0 to 1.0 and ends.
  float last = 0.0f;
  bool sawPostProcessing = false;
  // Progress may stay level between samples but must not fall. Samples come about every 5 ms, and
  // at least one has to catch the post-processing phase.
  for (const QVariantMap& s : statuses) {
    const float p = s.value("postProcessingProgress").toFloat();
    EXPECT_GE(p, last);
    last = p;
    sawPostProcessing = sawPostProcessing || s.value("isPostProcessing").toBool();
  }
  EXPECT_TRUE(sawPostProcessing);
  EXPECT_EQ(statuses.back().value("postProcessingProgress").toFloat(), 1.0f);
  EXPECT_FALSE(statuses.back().value("isPostProcessing").toBool());
  EXPECT_FALSE(statuses.back().value("isRecording").toBool());

  // One track: the system tone plus the microphone tone at 2.5 times its level.
  const auto tracks = audiotest::decodeAudioTracks(finalPath);
  ASSERT_EQ(tracks.size(), 1u);
  // The sound server's first buffers come up to 2 s late: the file is silent
  // until then and lasts as long as the recording ran (an AAC frame more at most).
  EXPECT_GT(tracks[0].seconds(), ranAtLeast - 0.05);
  // The 0.05 s leaves room for an AAC frame: 1,024 samples are about 0.021 s at 48 kHz.
  EXPECT_LT(tracks[0].seconds(), ranAtMost + 0.05);
  // With sine tones of 0.3 and 0.1 x 2.5 = 0.25 the level is sqrt((0.09 + 0.0625) / 2), about
  // 0.276, so the 8% tolerance is roughly 0.022. The window starts at 3 s to stay clear of the
  // late first buffers.
  const double expected = audiotest::expectedMixRms(440, kSystemAmp, 1.0f, 1000, kMicAmp, 2.5f);
  EXPECT_NEAR(audiotest::steadyRms(tracks[0], 3.0, 10.0), expected, expected * 0.08);

  // The live mix went up in 5 s segments as one final part and was completed.
  ASSERT_EQ(delegate->initCalls.size(), 1u);
  EXPECT_EQ(delegate->initCalls[0].contentType, "audio/x-m4a");
  ASSERT_EQ(delegate->parts.size(), 1u);
  EXPECT_EQ(delegate->finalizeCalls, 1);
  const auto uploaded = decodedUpload(*delegate, rig.dir.filePath("uploaded.mp4"));
  ASSERT_EQ(uploaded.size(), 1u);
  EXPECT_NEAR(uploaded[0].seconds(), tracks[0].seconds(), 0.5);

  EXPECT_TRUE(std::holds_alternative<std::monostate>(r.stop())) << "a stop without a recording returns nothing";
}

// Two failures at different stages, and the error names a different file for each: the finished
// mix when only the upload failed, the two-track file when the mix itself failed.
TEST(AudioSessionRecorder, FailuresKeepTheRecordingAndSayWhereItIs) {
  SoundRig rig;
  ASSERT_TRUE(rig.start());
  rig.play("vsink", 440, kSystemAmp, 10);
  rig.play("micsink", 1000, kMicAmp, 10);

  {
    SCOPED_TRACE("the live upload cannot be completed");
    RecorderRig r(rig.sound.server());
    auto delegate = std::make_shared<FakeChunkUploadDelegate>();
    delegate->initAnswer = runner::InitializeUploadResponse{"file-6"};
    delegate->answerPartsAtOnce = true;
    // Opening and parts succeed and just the completion is refused, so the mix is already possible
    // and has to survive the error.
    delegate->finalizeAnswer = std::optional<runner::UploadFailure>(runner::UploadFailure{"session expired"});
    const QString finalPath = rig.dir.filePath("Upload.m4a");
    ASSERT_FALSE(r.start({finalPath, "t", "f", "Upload.m4a", delegate}));
    RecorderRig::run(2'000);
    const AudioOnlyStopResult result = r.stop();
    const auto* error = std::get_if<AudioOnlyRecorderError>(&result);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, AudioOnlyRecorderError::Kind::chunkUpload);
    EXPECT_TRUE(error->description().startsWith("Chunked upload failed: session expired"));
    EXPECT_TRUE(error->description().endsWith(". Local backup available at " + finalPath));
    EXPECT_EQ(audiotest::decodeAudioTracks(finalPath).size(), 1u) << "the mixed file is there";
  }
  {
    SCOPED_TRACE("the mix cannot be written");
    const auto [result, twoTrack] = recordWithBlockedMix(rig.sound.server(), rig.dir.filePath("Blocked.m4a"));
    const auto* error = std::get_if<AudioOnlyRecorderError>(&result);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, AudioOnlyRecorderError::Kind::postProcessingFailed);
    EXPECT_EQ(error->localPath, std::optional<QString>(twoTrack));
    EXPECT_EQ(error->description(),
              "Failed to process multi-track audio recording. Local backup available at " + twoTrack);
    // Two tracks show that system audio and microphone are still separate, so the mix could be
    // made again from this file.
    EXPECT_EQ(audiotest::decodeAudioTracks(twoTrack).size(), 2u) << "the two-track file is kept";
    // The file is in the recorder's own folder, which rig.dir does not clean up.
    QFile::remove(twoTrack);
  }
}

// A machine whose only device is its output records its system audio alone:
// one track, mixed, uploaded live, and kept when the mix fails.
TEST(AudioSessionRecorder, WithoutAMicrophoneTheSystemAudioIsRecordedAlone) {
  SoundRig rig(false);
  ASSERT_TRUE(rig.start());
  rig.play("vsink", 440, kSystemAmp, 20);
  {
    SCOPED_TRACE("mixed and uploaded");
    RecorderRig r(rig.sound.server());
    auto delegate = std::make_shared<FakeChunkUploadDelegate>();
    delegate->initAnswer = runner::InitializeUploadResponse{"file-7"};
    delegate->answerPartsAtOnce = true;
    const QString finalPath = rig.dir.filePath("NoMic.m4a");
    const auto failure = r.start({finalPath, "t", "f", "NoMic.m4a", delegate});
    ASSERT_FALSE(failure) << failure->description().toStdString();
    // The start succeeds without a microphone, and the status has to say that none is included.
    EXPECT_FALSE(r.recorder->status().value("includeMicrophone").toBool());
    // The server's first buffers come up to 2 s late, silence before them:
    // the tone is measured after that.
    RecorderRig::run(6'000);
    const AudioOnlyStopResult result = r.stop();
    const auto* recording = std::get_if<runner::AudioOnlyRecording>(&result);
    ASSERT_TRUE(recording) << (std::holds_alternative<AudioOnlyRecorderError>(result)
                                   ? std::get<AudioOnlyRecorderError>(result).description().toStdString()
                                   : "nothing");
    const auto tracks = audiotest::decodeAudioTracks(finalPath);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_GT(tracks[0].seconds(), 5.5);
    // The microphone amplitude and gain are zero, so its tone drops out and the level is 0.3 x
    // kSystemAudioVolume / sqrt(2).
    const double expected =
        audiotest::expectedMixRms(440, kSystemAmp, AudioSessionRecorder::kSystemAudioVolume, 1000, 0.0f, 0.0f);
    EXPECT_NEAR(audiotest::steadyRms(tracks[0], 3.0, 5.0), expected, expected * 0.08);

    ASSERT_EQ(delegate->initCalls.size(), 1u);
    ASSERT_EQ(delegate->parts.size(), 1u);
    EXPECT_EQ(delegate->finalizeCalls, 1);
    const auto uploaded = decodedUpload(*delegate, rig.dir.filePath("nomic-uploaded.mp4"));
    ASSERT_EQ(uploaded.size(), 1u);
    EXPECT_NEAR(uploaded[0].seconds(), tracks[0].seconds(), 0.5);
    // The live upload is mixed separately with its own gain, so its level is checked against
    // kSystemGain and not against the final file's volume.
    const double live =
        audiotest::expectedMixRms(440, kSystemAmp, runner::LiveAudioMixer::kSystemGain, 1000, 0.0f, 0.0f);
    EXPECT_NEAR(audiotest::steadyRms(uploaded[0], 3.0, 5.0), live, live * 0.08);
  }
  {
    SCOPED_TRACE("the mix cannot be written");
    const auto [result, kept] = recordWithBlockedMix(rig.sound.server(), rig.dir.filePath("BlockedNoMic.m4a"));
    const auto* error = std::get_if<AudioOnlyRecorderError>(&result);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->kind, AudioOnlyRecorderError::Kind::postProcessingFailed);
    EXPECT_EQ(error->localPath, std::optional<QString>(kept));
    // One track here against two with a microphone: no empty microphone track is added.
    EXPECT_EQ(audiotest::decodeAudioTracks(kept).size(), 1u) << "the kept file holds the system audio alone";
    QFile::remove(kept);
  }
}

// No tone is played, so the duration has to come from elapsed time and not from sound. run()
// returns no earlier than 1.5 s after the start, which gives the lower bound; the upper one leaves
// 1.5 s for a slow machine.
TEST(AudioSessionRecorder, TheStatusCountsTheSecondsSinceTheStart) {
  SoundRig rig;
  ASSERT_TRUE(rig.start());
  RecorderRig r(rig.sound.server());
  ASSERT_FALSE(r.start({rig.dir.filePath("Timed.m4a"), {}, {}, {}, nullptr}));
  RecorderRig::run(1'500);
  const double duration = r.recorder->status().value("duration").toDouble();
  EXPECT_GE(duration, 1.5);
  EXPECT_LT(duration, 3.0);
  r.stop();
}

// Both paths are refused by start() itself, before anything is captured, so a recording is not
// made first and then lost at the mix.
TEST(AudioSessionRecorder, AStartIsRefusedWhenTheMixCouldNotBeWrittenWhereAsked) {
  PrivateSoundServer sound({"module-null-sink sink_name=vsink"});
  ASSERT_TRUE(sound.start());
  QTemporaryDir dir;
  struct Case {
    const char* name;
    QString path;
    // The tail of the message: the first case reads "Failed to create audio recording file: no
    // file path given".
    QString reason;
  };
  const std::vector<Case> cases = {
      {"no path", QString(), "no file path given"},
      {"missing folder", dir.filePath("gone/x.m4a"), "the folder " + dir.filePath("gone") + " does not exist"},
  };
  for (const Case& c : cases) {
    RecorderRig r(sound.server());
    const auto failure = r.start({c.path, {}, {}, {}, nullptr});
    ASSERT_TRUE(failure) << c.name;
    EXPECT_EQ(failure->kind, AudioOnlyRecorderError::Kind::fileCreationFailed) << c.name;
    EXPECT_EQ(failure->description(), "Failed to create audio recording file: " + c.reason) << c.name;
    EXPECT_FALSE(r.recorder->isRecording()) << c.name;
    // An empty path shows that the refusal came before the two-track file was created, not that
    // the file was cleaned up afterwards.
    EXPECT_TRUE(r.recorder->temporaryFilePath().isEmpty()) << c.name << ": no two-track file was begun";
  }
}

TEST(AudioSessionRecorder, WithoutAnyInputTheStartFailsAndLeavesNothingBehind) {
  // No modules are loaded, so there is no sink and hence no monitor to serve as default source.
  // That sets this apart from a machine without a microphone, where the output's monitor lets the
  // start succeed.
  PrivateSoundServer silent({});
  ASSERT_TRUE(silent.start());
  RecorderRig r(silent.server());
  QTemporaryDir dir;
  const auto failure = r.start({dir.filePath("x.m4a"), {}, {}, {}, nullptr});
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->kind, AudioOnlyRecorderError::Kind::microphone);
  ASSERT_TRUE(failure->microphoneError);
  // The outer kind names the failing stage; the nested error carries the cause.
  EXPECT_EQ(failure->microphoneError->kind, runner::AVCaptureMicError::Kind::noMicrophoneDevice);
  EXPECT_FALSE(r.recorder->isRecording());
  // Passes both when no path was set and when a file was begun and removed again, since exists()
  // is false for an empty path.
  EXPECT_FALSE(QFile::exists(r.recorder->temporaryFilePath()));
  // A failed start leaves the recorder idle, so a stop afterwards returns nothing instead of a
  // second error.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(r.stop()));
}

}  // namespace
