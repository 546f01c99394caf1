#include "AudioTestMedia.h"
#include "TestWait.h"

#include "platform/media/AudioTrackMixdown.h"
#include "platform/media/MultiTrackAudioWriter.h"
#include "runner/recording/AudioSessionRecorder.h"
#include "runner/recording/AudioTrackFileWriter.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QTemporaryDir>

#include <cmath>

namespace {

using media::AudioTrackMixdown;
using media::MultiTrackAudioWriter;

constexpr double kSystemTone = 440.0;
constexpr double kMicTone = 1000.0;
constexpr int kBlock = 1024;

// Feeds one track with 1024-frame tone blocks over [fromSeconds, toSeconds).
void feed(MultiTrackAudioWriter& writer, int track, double frequency, float amplitude, int rate, int channels,
          double fromSeconds, double toSeconds) {
  for (auto frame = std::int64_t(fromSeconds * rate); frame < std::int64_t(toSeconds * rate); frame += kBlock) {
    const auto buffer = audiotest::tone(frequency, amplitude, rate, channels, frame, kBlock, 0);
    const auto samples = runner::interleavedSamples(buffer);
    ASSERT_TRUE(writer.append(track, frame * 1'000'000'000 / rate, rate, channels, samples)) << writer.error().toStdString();
  }
}

// A two-track file as the recorder writes it: system audio in stereo at
// 48 kHz, the microphone in mono at 44.1 kHz (converted by the writer).
QString twoTrackFile(const QTemporaryDir& dir, float systemAmp, double systemSeconds, float micAmp, double micSeconds) {
  const QString path = dir.filePath("two-track.m4a");
  const auto made = MultiTrackAudioWriter::create(path, {48000, 2, 96000}, 2);
  MultiTrackAudioWriter& writer = *made;
  EXPECT_TRUE(writer.start()) << writer.error().toStdString();
  feed(writer, 0, kSystemTone, systemAmp, 48000, 2, 0.0, systemSeconds);
  feed(writer, 1, kMicTone, micAmp, 44100, 1, 0.0, micSeconds);
  EXPECT_TRUE(writer.finish()) << writer.error().toStdString();
  return path;
}

TEST(MultiTrackAudioWriter, EachTrackStaysContinuousWithGapsSilencedAndOverlapsLeftOut) {
  QTemporaryDir dir;
  const QString path = dir.filePath("tracks.m4a");
  const auto made = MultiTrackAudioWriter::create(path, {48000, 2, 96000}, 2);
  MultiTrackAudioWriter& writer = *made;
  ASSERT_TRUE(writer.start());
  feed(writer, 0, kSystemTone, 0.3f, 48000, 2, 0.0, 4.0);
  // The microphone pauses from 2 s to 3 s, then repeats 0.5 s it already sent.
  feed(writer, 1, kMicTone, 0.3f, 48000, 1, 0.0, 2.0);
  feed(writer, 1, kMicTone, 0.3f, 48000, 1, 3.0, 4.0);
  feed(writer, 1, kMicTone, 0.3f, 48000, 1, 3.0, 3.5);
  ASSERT_TRUE(writer.finish());

  const auto tracks = audiotest::decodeAudioTracks(path);
  ASSERT_EQ(tracks.size(), 2u);
  for (const auto& t : tracks) {
    EXPECT_EQ(t.sampleRate, 48000);
    EXPECT_EQ(t.channels, 2);
    EXPECT_NEAR(t.seconds(), 4.0, 0.1);
  }
  const double toneRms = 0.3 / std::sqrt(2.0);
  EXPECT_NEAR(audiotest::rms(tracks[1], 0.5, 1.5), toneRms, 0.02) << "mono input copied to both channels at full level";
  EXPECT_LT(audiotest::rms(tracks[1], 2.2, 2.8), 0.01) << "the pause is silence";
  EXPECT_NEAR(audiotest::rms(tracks[1], 3.2, 3.8), toneRms, 0.02);
}

// The capture starts while the encoders open: three seconds of 20 ms blocks
// handed over before the file is open all reach it, on both tracks.
TEST(AudioTrackFileWriter, WhatArrivesWhileTheFileOpensIsWrittenWhole) {
  QTemporaryDir dir;
  runner::AudioTrackFileWriter writer(dir.filePath("tracks.m4a"));
  QFuture<bool> opened = writer.start();
  constexpr int kFrames = 960;
  int refused = 0;
  for (std::int64_t frame = 0; frame < 3 * 48000; frame += kFrames) {
    const std::int64_t timeNs = frame * 1'000'000'000 / 48000;
    for (int track = 0; track < runner::AudioTrackFileWriter::kMaxTrackCount; ++track) {
      // Once the file is open the feed goes no faster than the writer takes
      // it, as a capture in real time does (this loop is far faster).
      if (opened.isFinished()) {
        testsupport::waitUntil([&] { return writer.isReadyForMoreMediaData(track); }, 1000);
      }
      if (!writer.isReadyForMoreMediaData(track)) ++refused;
      writer.append(track, audiotest::tone(track ? kMicTone : kSystemTone, 0.3f, 48000, 2, frame, kFrames, 0), timeNs);
    }
  }
  opened.waitForFinished();
  ASSERT_TRUE(opened.result());
  QFuture<QString> finished = writer.finish();
  finished.waitForFinished();
  ASSERT_EQ(finished.result(), QString());
  EXPECT_EQ(refused, 0);

  const auto tracks = audiotest::decodeAudioTracks(writer.path());
  ASSERT_EQ(tracks.size(), 2u);
  for (const auto& t : tracks) {
    EXPECT_NEAR(t.seconds(), 3.0, 0.1);
    EXPECT_NEAR(audiotest::rms(t, 0.05, 2.95), 0.3 / std::sqrt(2.0), 0.02) << "no gap of silence";
  }
}

TEST(AudioTrackMixdown, TracksAreSummedWithTheirGainsAndClamped) {
  struct Case {
    const char* name;
    float systemAmp;
    double systemSeconds;
    float micAmp;
    double micSeconds;
    double tolerance = 0.02;  // clipped audio loses a little more in AAC
  };
  const std::vector<Case> cases{
      {"quiet tones add up", 0.2f, 6.0, 0.1f, 6.0},
      {"loud tones are clamped", 0.6f, 6.0, 0.3f, 6.0, 0.05},
      {"microphone ends early", 0.2f, 6.0, 0.1f, 3.0},
      {"system audio ends early", 0.2f, 3.0, 0.1f, 6.0},
      {"no system audio at all", 0.0f, 0.0, 0.1f, 5.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString input = twoTrackFile(dir, c.systemAmp, c.systemSeconds, c.micAmp, c.micSeconds);
    const QString output = dir.filePath("final.m4a");
    std::vector<double> progress;
    AudioTrackMixdown::Options options;
    options.gains = {1.0f, 2.5f};
    options.progress = [&](double f) { progress.push_back(f); };
    const auto result = AudioTrackMixdown::run(input, output, options);
    ASSERT_EQ(result.status, AudioTrackMixdown::Status::completed) << result.error.toStdString();
    EXPECT_EQ(result.trackCount, 2);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), 1.0);

    const auto mixed = audiotest::decodeAudioTracks(output);
    ASSERT_EQ(mixed.size(), 1u) << "one mixed track";
    const auto& track = mixed[0];
    EXPECT_NEAR(track.seconds(), std::max(c.systemSeconds, c.micSeconds), 0.1) << "as long as the longest track";
    const double both = std::min(c.systemSeconds, c.micSeconds);
    if (both >= 2.0) {
      const double measured = audiotest::rms(track, 0.5, both - 0.5);
      const double clamped = audiotest::expectedMixRms(kSystemTone, c.systemAmp, 1.0f, kMicTone, c.micAmp, 2.5f);
      const double unclamped = std::sqrt((std::pow(c.systemAmp, 2) + std::pow(2.5 * c.micAmp, 2)) / 2);
      EXPECT_NEAR(measured, clamped, c.tolerance);
      if (clamped < unclamped - 0.02) {
        EXPECT_LT(measured, unclamped - 0.05) << "peaks above full scale are cut";
      }
      const auto peak = std::max_element(track.firstChannel.begin(), track.firstChannel.end(),
                                         [](float a, float b) { return std::fabs(a) < std::fabs(b); });
      EXPECT_LT(std::fabs(*peak), 1.1f);
    }
    const double longest = std::max(c.systemSeconds, c.micSeconds);
    if (longest - both >= 2.0) {
      const float alone = c.systemSeconds > c.micSeconds ? c.systemAmp : 2.5f * c.micAmp;
      EXPECT_NEAR(audiotest::rms(track, both + 0.5, longest - 0.5), std::min(alone, 1.0f) / std::sqrt(2.0), 0.02)
          << "the longer track goes on alone";
    }
  }
}

TEST(AudioTrackMixdown, ATrackThatEndsEarlyIsSilenceAndNothingWaitsForIt) {
  // A block of each track and one decoded frame of each: far under the 19 s
  // (1.8 million samples) the longer track would pile up if it waited.
  constexpr std::size_t kCap = 16384;
  struct Case {
    const char* name;
    double systemSeconds;
    double micSeconds;
  };
  for (const Case& c : {Case{"microphone ends after 1 s", 20.0, 1.0}, Case{"system audio ends after 1 s", 1.0, 20.0}}) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString input = twoTrackFile(dir, 0.2f, c.systemSeconds, 0.1f, c.micSeconds);
    const QString output = dir.filePath("final.m4a");
    AudioTrackMixdown::Options options;
    options.gains = {1.0f, 2.5f};
    const auto result = AudioTrackMixdown::run(input, output, options);
    ASSERT_EQ(result.status, AudioTrackMixdown::Status::completed) << result.error.toStdString();
    EXPECT_GT(result.peakBufferedSamples, 0u);
    EXPECT_LT(result.peakBufferedSamples, kCap);

    const auto mixed = audiotest::decodeAudioTracks(output);
    ASSERT_EQ(mixed.size(), 1u);
    EXPECT_NEAR(mixed[0].seconds(), 20.0, 0.1) << "as long as the longer track";
    const float alone = c.systemSeconds > c.micSeconds ? 0.2f : 2.5f * 0.1f;
    for (const double at : {1.5, 10.0, 18.5}) {
      EXPECT_NEAR(audiotest::rms(mixed[0], at, at + 1.0), alone / std::sqrt(2.0), 0.02)
          << "the longer track alone at " << at << " s";
    }
  }
}

TEST(AudioTrackMixdown, ReplacesAnOldResultAndFailsWithoutTouchingItsInput) {
  QTemporaryDir dir;
  const QString input = twoTrackFile(dir, 0.2f, 2.0, 0.1f, 2.0);
  const QString output = dir.filePath("final.m4a");
  {
    QFile stale(output);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.write("an older recording");
  }
  AudioTrackMixdown::Options options;
  options.gains = {1.0f, 2.5f};
  ASSERT_EQ(AudioTrackMixdown::run(input, output, options).status, AudioTrackMixdown::Status::completed);
  ASSERT_EQ(audiotest::decodeAudioTracks(output).size(), 1u);

  struct Case {
    const char* name;
    QString input;
  };
  QFile garbage(dir.filePath("garbage.m4a"));
  ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
  garbage.write(QByteArray(4096, 'x'));
  garbage.close();
  for (const Case& c : {Case{"missing input", dir.filePath("none.m4a")}, Case{"not a media file", garbage.fileName()}}) {
    SCOPED_TRACE(c.name);
    const auto result = AudioTrackMixdown::run(c.input, dir.filePath("out.m4a"), options);
    EXPECT_EQ(result.status, AudioTrackMixdown::Status::failed);
    EXPECT_FALSE(result.error.isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath("out.m4a")));
  }
  EXPECT_TRUE(QFile::exists(input));
}

}  // namespace

// Two-track files an earlier run left: a whole one is mixed into one track
// of a file offered in the app's temporary folder and goes; one its writer
// never finished (a kill) plays as nothing and goes; a file made after the
// listing is not touched.
TEST(LeftoverTwoTrackFiles, AWholeOneIsMixedAndOfferedAnUnfinishedOneGoes) {
  QTemporaryDir dir;
  const QString whole = twoTrackFile(dir, 0.3f, 2.0, 0.3f, 2.0);
  QFile source(whole);
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  const QByteArray bytes = source.readAll();
  const QString left = dir.filePath("multitrack_audio_A.m4a");
  ASSERT_TRUE(QFile::copy(whole, left));
  // Killed while recording: the index is written last, so it is missing.
  const QString killed = dir.filePath("multitrack_audio_B.m4a");
  {
    QFile file(killed);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const qsizetype moov = bytes.indexOf("moov");
    ASSERT_GT(moov, 4);
    file.write(bytes.left(moov - 4) + bytes.mid(moov - 4 + 8));  // the index box header gone
  }
  const QString offer = dir.filePath("cache/tmp");

  const QStringList mixed = runner::AudioSessionRecorder::sweepLeftovers({left, killed}, offer);

  ASSERT_EQ(mixed.size(), 1);
  EXPECT_TRUE(QFileInfo(mixed[0]).fileName().startsWith("meeting_recording_"));
  EXPECT_EQ(QFileInfo(mixed[0]).path(), offer);
  const auto tracks = audiotest::decodeAudioTracks(mixed[0]);
  ASSERT_EQ(tracks.size(), 1u) << "mixed into one track";
  EXPECT_NEAR(tracks[0].seconds(), 2.0, 0.1);
  EXPECT_FALSE(QFile::exists(left));
  EXPECT_FALSE(QFile::exists(killed));
  EXPECT_EQ(QDir(offer).entryList(QDir::Files | QDir::Hidden).size(), 1) << "no half-mixed file is left";
  EXPECT_TRUE(QFile::exists(whole)) << "only the listed files are touched";
}

// Cut off while recording: the file keeps its whole fragments. A local-only
// recording's is mixed as far as they go and offered; the one of a recording
// that uploaded goes, as its segment backup is rebuilt and uploaded instead
// (offered too, it would reach the library twice).
TEST(LeftoverTwoTrackFiles, ACutOneIsOfferedOnlyWhenItsRecordingDidNotUpload) {
  QTemporaryDir dir;
  QFile source(twoTrackFile(dir, 0.3f, 4.0, 0.3f, 4.0));
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  const QByteArray cut = source.readAll().left(source.size() * 2 / 3);
  const auto write = [&](const QString& name) {
    QFile file(dir.filePath(name));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(cut);
    return file.fileName();
  };
  const QString localOnly = write("multitrack_audio_A.m4a");
  const QString uploaded = write("multitrack_audio_uploading_B.m4a");
  const QString offer = dir.filePath("cache/tmp");

  const QStringList mixed = runner::AudioSessionRecorder::sweepLeftovers({localOnly, uploaded}, offer);

  ASSERT_EQ(mixed.size(), 1);
  const auto tracks = audiotest::decodeAudioTracks(mixed[0]);
  ASSERT_EQ(tracks.size(), 1u);
  EXPECT_GT(tracks[0].seconds(), 1.0) << "the whole fragments of the local-only recording";
  EXPECT_LT(tracks[0].seconds(), 3.5);
  EXPECT_FALSE(QFile::exists(localOnly));
  EXPECT_FALSE(QFile::exists(uploaded));
  EXPECT_EQ(QDir(offer).entryList(QDir::Files | QDir::Hidden).size(), 1);
}
