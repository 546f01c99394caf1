#include "Ffprobe.h"
#include "Sanitized.h"
#include "TestWait.h"
#include "runner/backup/FMP4BoxStructure.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <cmath>
#include <csignal>
#include <vector>

namespace {

struct Probed {
  QStringList streams;  // codec types, in order
  double duration = 0;
  QString error;
};

Probed probe(const QString& path) {
  Probed p;
  const auto root = testsupport::ffprobeJson(path, QStringLiteral("stream=codec_type:format=duration"), &p.error);
  if (!root) return p;
  for (const QJsonValue& stream : (*root)["streams"].toArray()) p.streams << stream["codec_type"].toString();
  p.duration = (*root)["format"].toObject()["duration"].toString().toDouble();
  return p;
}

// Well past what a quit waits for the stop of a short recording.
constexpr int kQuitWaitMs = 20000;

}  // namespace

// The test environment's sound server has only a null sink: no microphone,
// so the recording goes on with the system audio and no microphone track.
// How long the quit takes is the quit sequence's own limit, tested on virtual
// time; here a loaded machine (or the sanitizers) may take longer to exit.
TEST(QuitOnSignal, ASignalMidRecordingEndsTheProcessWithAPlayableFile) {
  for (int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    QTemporaryDir dir;
    const QString file = dir.filePath("recording.mp4");
    QProcess program;
    program.setProcessChannelMode(QProcess::SeparateChannels);
    program.start(QStringLiteral(QUIT_ON_SIGNAL_PROGRAM), {file, dir.filePath("settings.json")});
    ASSERT_TRUE(program.waitForStarted(5000));
    QByteArray output;
    testsupport::waitUntil([&] {
      output += program.readAllStandardOutput();
      return output.contains("RECORDING\n") || program.state() == QProcess::NotRunning;
    }, 20000);
    ASSERT_TRUE(output.contains("RECORDING\n")) << output.toStdString()
                                                << program.readAllStandardError().toStdString();
    // Two seconds of recording.
    testsupport::waitUntil([] { return false; }, 2000);

    ::kill(pid_t(program.processId()), signal);
    ASSERT_TRUE(program.waitForFinished(kQuitWaitMs)) << "still running " << kQuitWaitMs / 1000 << " s after the signal";
    output += program.readAllStandardOutput();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
    EXPECT_FALSE(output.contains("Window close requested"));

    const Probed played = probe(file);
    ASSERT_TRUE(played.error.isEmpty()) << played.error.toStdString();
    EXPECT_EQ(played.streams, (QStringList{"video", "audio"}));
    EXPECT_GT(played.duration, 1.0);
  }
}

namespace {

// The program recording into `path` as `arguments` say; its settings and
// private folders under `dir`.
bool launch(QProcess& program, const QTemporaryDir& dir, const QString& path, const QStringList& arguments) {
  auto environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_CACHE_HOME", dir.filePath("cache"));
  environment.insert("XDG_DATA_HOME", dir.filePath("data"));
  program.setProcessEnvironment(environment);
  program.setProcessChannelMode(QProcess::SeparateChannels);
  program.start(QStringLiteral(QUIT_ON_SIGNAL_PROGRAM), QStringList{path, dir.filePath("settings.json")} + arguments);
  return program.waitForStarted(5000);
}

// The program recording `seconds` of audio only into `path`, then stopping
// it. With `startServices`, the services start as the runner's do.
bool launchAudio(QProcess& program, const QTemporaryDir& dir, const QString& path, int seconds,
                 bool startServices = false) {
  QStringList arguments{"audio", QString::number(seconds)};
  if (startServices) arguments << "--start-services";
  return launch(program, dir, path, arguments);
}

// What ffmpeg says decoding the whole file; empty when it decodes cleanly.
// The pictures keep their own times on the way out: on ffmpeg's frame-rate
// grid two grabs closer than 1/24 s (a late grab and the one after it)
// would share a time, and the null output would complain of that.
QString decodeComplaints(const QString& path) {
  QProcess decode;
  decode.start("ffmpeg", {"-v", "error", "-xerror", "-i", path, "-enc_time_base", "-1", "-f", "null", "-"});
  if (!decode.waitForFinished(60000)) return QStringLiteral("ffmpeg did not finish");
  const QString complaints = QString::fromLocal8Bit(decode.readAllStandardError());
  if (decode.exitCode() != 0 && complaints.isEmpty()) return QStringLiteral("ffmpeg exited %1").arg(decode.exitCode());
  return complaints;
}

bool waitForLine(QProcess& program, QByteArray& output, const QByteArray& line, int ms) {
  testsupport::waitUntil([&] {
    output += program.readAllStandardOutput();
    return output.contains(line) || program.state() == QProcess::NotRunning;
  }, ms);
  return output.contains(line);
}

// What the runner keeps in its own folders under `dir`, by name pattern.
QStringList runnerFiles(const QTemporaryDir& dir, const QString& pattern) {
  QStringList files;
  QDirIterator found(dir.filePath("cache"), {pattern}, QDir::Files, QDirIterator::Subdirectories);
  while (found.hasNext()) files << found.next();
  return files;
}

// Where the runner keeps the two-track files of audio recordings.
QStringList twoTrackFiles(const QTemporaryDir& dir) { return runnerFiles(dir, "multitrack_audio_*"); }

// Where the app finds what the runner's start recovered, as the program names it.
QDir offerFolder(const QTemporaryDir& dir) { return QDir(dir.filePath("cache/quit_on_signal_program/tmp")); }

}  // namespace

// A quit that comes 100 ms into the stop of an audio-only recording waits
// for the stop, its mixdown included: the mixed file is whole, the two-track
// file it came from is gone, and the next start leaves it as it is. Eight
// seconds recorded: the stop then still has its settling, the track file's
// finish and the whole mixdown before it, which a quit at once cuts off.
// "Whole" is measured against a twin recording made at the same time on the
// same sound server and left to stop by itself: how long a recording of the
// test server's null sink lasts is the next test's matter.
TEST(QuitOnSignal, ASignalDuringAnAudioStopWaitsForTheWholeRecording) {
  QTemporaryDir dir;
  QTemporaryDir twinDir;
  const QString file = dir.filePath("recording.m4a");
  const QString twinFile = twinDir.filePath("recording.m4a");

  QProcess program;
  QProcess twin;
  ASSERT_TRUE(launchAudio(program, dir, file, 8));
  ASSERT_TRUE(launchAudio(twin, twinDir, twinFile, 8));
  QByteArray output;
  ASSERT_TRUE(waitForLine(program, output, "STOPPING\n", 30000))
      << output.toStdString() << program.readAllStandardError().toStdString();
  testsupport::waitUntil([] { return false; }, 100);
  ::kill(pid_t(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(kQuitWaitMs)) << "still running past the quit's limit";
  output += program.readAllStandardOutput();
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_TRUE(output.contains("STOPPED\n")) << "the stop ended before the process did";
  QByteArray twinOutput;
  ASSERT_TRUE(waitForLine(twin, twinOutput, "STOPPED\n", 30000)) << twinOutput.toStdString();
  twin.kill();
  twin.waitForFinished(kQuitWaitMs);
  const Probed reference = probe(twinFile);
  ASSERT_TRUE(reference.error.isEmpty()) << reference.error.toStdString();
  ASSERT_GT(reference.duration, 4.0);

  const auto checkWhole = [&] {
    const Probed played = probe(file);
    ASSERT_TRUE(played.error.isEmpty()) << played.error.toStdString();
    EXPECT_EQ(played.streams, QStringList{"audio"});
    EXPECT_NEAR(played.duration, reference.duration, 0.5) << "the twin that was not signalled";
    EXPECT_TRUE(twoTrackFiles(dir).isEmpty()) << "the two-track file was mixed and removed";
  };
  checkWhole();

  // The next start: the recording is there as it was.
  QProcess again;
  ASSERT_TRUE(launchAudio(again, dir, dir.filePath("next.m4a"), 60));
  QByteArray more;
  ASSERT_TRUE(waitForLine(again, more, "RECORDING\n", 30000)) << more.toStdString();
  ::kill(pid_t(again.processId()), SIGTERM);
  ASSERT_TRUE(again.waitForFinished(kQuitWaitMs));
  checkWhole();
}

// An audio-only recording lasts as long as it was recorded: on the test
// server's null sink the first samples come 1.1-1.5 s after the capture
// started, and that stretch is silence in the file, not time lost. The file
// also decodes whole.
TEST(QuitOnSignal, AnAudioOnlyRecordingLastsAsLongAsItWasRecorded) {
  QTemporaryDir dir;
  const QString file = dir.filePath("recording.m4a");
  QProcess program;
  ASSERT_TRUE(launchAudio(program, dir, file, 8));
  QByteArray output;
  ASSERT_TRUE(waitForLine(program, output, "STOPPED\n", 30000)) << output.toStdString();
  program.kill();
  program.waitForFinished(kQuitWaitMs);
  const qsizetype at = output.indexOf("RECORDED ");
  ASSERT_GE(at, 0) << output.toStdString();
  const double ran = output.mid(at + 9, output.indexOf(' ', at + 9) - at - 9).toDouble() / 1000.0;
  ASSERT_GE(ran, 8.0);
  const Probed played = probe(file);
  ASSERT_TRUE(played.error.isEmpty()) << played.error.toStdString();
  EXPECT_NEAR(played.duration, ran, 0.5);
  QProcess decode;
  decode.start("ffmpeg", {"-v", "error", "-xerror", "-i", file, "-f", "null", "-"});
  ASSERT_TRUE(decode.waitForFinished(30000));
  const QByteArray complaints = decode.readAllStandardError();
  EXPECT_EQ(decode.exitCode(), 0);
  EXPECT_TRUE(complaints.isEmpty()) << complaints.toStdString();
}

// A process killed while the stop mixes (as a quit whose limit passed ends
// it) leaves the whole two-track file in its private folder, and the next
// start mixes it into the folder the app offers recovered recordings from,
// as long as the two-track file was.
TEST(QuitOnSignal, AKillDuringTheMixdownLeavesTheRecordingWholeForTheNextStart) {
  QTemporaryDir dir;
  QProcess program;
  ASSERT_TRUE(launchAudio(program, dir, dir.filePath("recording.m4a"), 8));
  QByteArray output;
  // The two-track file is finished; the mixdown comes next.
  ASSERT_TRUE(waitForLine(program, output, "Asset writer finished successfully", 30000)) << output.toStdString();
  program.kill();
  ASSERT_TRUE(program.waitForFinished(5000));
  const QStringList left = twoTrackFiles(dir);
  ASSERT_EQ(left.size(), 1) << "the killed stop's two-track file";
  const Probed tracks = probe(left.constFirst());
  ASSERT_TRUE(tracks.error.isEmpty()) << tracks.error.toStdString();
  // How much of the 8 s the test server's null sink delivers varies: the
  // next test's matter. Here: no cut-off copy.
  ASSERT_GT(tracks.duration, 4.0);

  // The next start, recording again meanwhile.
  QProcess again;
  ASSERT_TRUE(launchAudio(again, dir, dir.filePath("next.m4a"), 60, true));
  QByteArray more;
  ASSERT_TRUE(waitForLine(again, more, "RECORDING\n", 30000)) << more.toStdString();
  const QDir offered = offerFolder(dir);
  const auto mixed = [&] { return offered.entryList({"meeting_recording_*.m4a"}, QDir::Files); };
  testsupport::waitUntil([&] { return !mixed().isEmpty(); }, 30000);
  ::kill(pid_t(again.processId()), SIGTERM);
  ASSERT_TRUE(again.waitForFinished(kQuitWaitMs));
  more += again.readAllStandardOutput();
  ASSERT_EQ(mixed().size(), 1) << more.toStdString();
  const Probed played = probe(offered.filePath(mixed().constFirst()));
  ASSERT_TRUE(played.error.isEmpty()) << played.error.toStdString();
  EXPECT_EQ(played.streams, QStringList{"audio"});
  EXPECT_NEAR(played.duration, tracks.duration, 0.1) << "the two-track file it was mixed from";
  EXPECT_FALSE(QFileInfo::exists(left.constFirst())) << "mixed, then removed";
}

// A quit whose recording's stop takes longer than the quit's limit, because
// the local file's encoder is slow (the seam makes it so), waits for the
// stop as long as it keeps writing: a quit at the limit would leave the
// local file without its index, and only what its working copy holds to
// recover at the next start. The next start leaves the file as it is.
TEST(QuitOnSignal, AQuitWhoseStopIsSlowerThanItsLimitLeavesTheWholeLocalRecording) {
  struct Case {
    const char* name;
    QString file;
    QStringList arguments;
    QByteArray signalAfter;  // the line after which the quit comes
    int msAfter;
    QStringList streams;
  };
  // Six seconds recorded: a limit of 3.42 s. Three pictures queue for the
  // encoder at 2.5 s each: the stop takes at least 5 s. A second of sound
  // blocks queues at 0.1 s each: with the drain and the settling, that stop
  // takes more than 6 s.
  const std::vector<Case> cases = {
      {"screen", "recording.mp4", {"--slow-encode", "2500"}, "RECORDING\n", 6000, {"video", "audio"}},
      {"audio only", "recording.m4a", {"audio", "6", "--slow-encode", "100"}, "STOPPING\n", 100, {"audio"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString file = dir.filePath(c.file);
    QProcess program;
    ASSERT_TRUE(launch(program, dir, file, c.arguments));
    QByteArray output;
    ASSERT_TRUE(waitForLine(program, output, c.signalAfter, 30000))
        << output.toStdString() << program.readAllStandardError().toStdString();
    testsupport::waitUntil([] { return false; }, c.msAfter);
    ::kill(pid_t(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(60000)) << "still running a minute after the signal";
    output += program.readAllStandardOutput();
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("still writing")) << "the stop outlasted the limit: " << output.toStdString();

    const auto checkWhole = [&] {
      const Probed played = probe(file);
      ASSERT_TRUE(played.error.isEmpty()) << played.error.toStdString() << output.toStdString();
      EXPECT_EQ(played.streams, c.streams);
      EXPECT_GT(played.duration, 1.0);
      EXPECT_EQ(decodeComplaints(file), QString());
      EXPECT_TRUE(twoTrackFiles(dir).isEmpty()) << "no unmixed tracks left behind";
      EXPECT_TRUE(runnerFiles(dir, "screen_recording_*").isEmpty()) << "no working copy left behind";
    };
    checkWhole();

    // The next start, its sweep of what an earlier run left included.
    QProcess again;
    ASSERT_TRUE(launch(again, dir, dir.filePath("next" + c.file), {"audio", "60", "--start-services"}));
    QByteArray more;
    ASSERT_TRUE(waitForLine(again, more, "RECORDING\n", 30000)) << more.toStdString();
    ::kill(pid_t(again.processId()), SIGTERM);
    ASSERT_TRUE(again.waitForFinished(kQuitWaitMs));
    checkWhole();
  }
}

// A local-only recording cut off by the end of its process, a kill -9 or a
// quit that gives up on the stop (its limit made 1 ms here, shorter than any
// stop, as a stop hung past the real one is), leaves no finished file of its
// own. The next
// start's sweep offers the recording in the folder the app offers recovered
// recordings from: it decodes cleanly and lasts as long as recorded up to the
// cut, less what the encoders and the last fragment still held (a screen
// fragment ends at a key frame, every 1.5 s, and x264 holds some 17 frames,
// 0.7 s; a sound fragment lasts a second). A sound recording's first samples
// come 1.1-1.5 s late on the test server's null sink: silence in the file,
// not time lost.
// On a busy machine the encoder runs behind the capture, and what it has not
// yet put in a fragment is lost too: the last whole fragment can be one
// earlier (2.9 s recovered of 6.0 s in a full test run), so the bound allows
// one fragment more; that everything on disk at the cut is recovered is
// checked exactly. The sanitizers slow the encoders several times over
// (3.0 s recovered of 6.0 s seen there).
constexpr double kBusyMachineHeldBack = 1.5;
constexpr double kSanitizerHeldBack = testsupport::kSanitized ? 2.5 : 0.0;

// A copy of the whole fragments of a working copy (or a two-track file) on
// disk, alone; empty when it holds none.
QString wholeFragmentsCopy(const QString& path, const QTemporaryDir& scratch) {
  const std::optional<qint64> length = runner::FMP4BoxStructure::wholeFragmentsLength(path);
  QFile file(path);
  if (!length || !file.open(QIODevice::ReadOnly)) return {};
  const QString copy = scratch.filePath("whole_fragments." + QFileInfo(path).suffix());
  QFile out(copy);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(file.read(*length)) != *length) return {};
  return copy;
}

// What a file's picture holds, in frames; a sound-only file's sound, in
// seconds. The picture, not the file's length: on a busy machine the sound
// in the fragments runs ahead of the picture, and a recovered file ends its
// sound at the last picture.
double pictureFramesOrSoundSeconds(const QString& path) {
  const auto root = testsupport::ffprobeJson(
      path, QStringLiteral("stream=codec_type,nb_read_packets,duration"), nullptr, {"-count_packets"});
  if (!root) return 0;
  const QJsonArray streams = (*root)["streams"].toArray();
  for (const QJsonValue& stream : streams) {
    if (stream["codec_type"].toString() == "video") return stream["nb_read_packets"].toString().toDouble();
  }
  return streams.isEmpty() ? 0 : streams.first()["duration"].toString().toDouble();
}

TEST(QuitOnSignal, ALocalRecordingCutOffIsRecoveredAtTheNextStart) {
  struct Case {
    const char* name;
    QStringList arguments;
    int signal;
    QString file;
    QStringList streams;
    double heldBack;  // seconds
  };
  const QStringList quitGivesUp{"--longest-stop-limit", "1"};
  const QStringList audio{"audio", "60"};
  const std::vector<Case> cases = {
      {"screen, kill -9", {}, SIGKILL, "recording.mp4", {"video", "audio"}, 1.5 + 0.7},
      {"screen, a quit that gives up", quitGivesUp, SIGTERM, "recording.mp4", {"video", "audio"}, 1.5 + 0.7},
      {"audio only, kill -9", audio, SIGKILL, "recording.m4a", {"audio"}, 1.0},
      {"audio only, a quit that gives up", audio + quitGivesUp, SIGTERM, "recording.m4a", {"audio"}, 1.0},
  };
  // Each case to its end, whatever became of the one before.
  const auto check = [&](const Case& c) {
    QTemporaryDir dir;
    const QString file = dir.filePath(c.file);
    QProcess program;
    ASSERT_TRUE(launch(program, dir, file, c.arguments));
    QByteArray output;
    ASSERT_TRUE(waitForLine(program, output, "RECORDING\n", 30000))
        << output.toStdString() << program.readAllStandardError().toStdString();
    QElapsedTimer recording;
    recording.start();
    testsupport::waitUntil([] { return false; }, 6000);
    // What is recovered is what whole fragments hold: an encoder a busy machine
    // (or a sanitizer) holds seconds behind may not have written one yet, and
    // a cut then has nothing to recover. The cut waits for the first one.
    const QString working = c.streams.contains("video") ? "screen_recording_*" : "multitrack_audio_*";
    testsupport::waitUntil(
        [&] {
          const QStringList files = runnerFiles(dir, working);
          return files.size() == 1 && runner::FMP4BoxStructure::wholeFragmentsLength(files.constFirst());
        },
        30000);
    ::kill(pid_t(program.processId()), c.signal);
    const double recorded = double(recording.elapsed()) / 1000.0;
    ASSERT_TRUE(program.waitForFinished(kQuitWaitMs)) << "still running after the signal";
    output += program.readAllStandardOutput();
    if (c.signal == SIGTERM) EXPECT_TRUE(output.contains("did not stop within")) << output.toStdString();
    ASSERT_FALSE(probe(file).error.isEmpty()) << "the recording's own file was finished after all";
    const QStringList cut = runnerFiles(dir, working);
    ASSERT_EQ(cut.size(), 1) << "what the cut left on disk";
    QTemporaryDir scratch;
    const QString wholeFragments = wholeFragmentsCopy(cut.constFirst(), scratch);
    const double onDisk = wholeFragments.isEmpty() ? 0 : probe(wholeFragments).duration;

    // The next start, recording again meanwhile.
    QProcess again;
    ASSERT_TRUE(launchAudio(again, dir, dir.filePath("next.m4a"), 60, true));
    QByteArray more;
    ASSERT_TRUE(waitForLine(again, more, "RECORDING\n", 30000)) << more.toStdString();
    const QString pattern = "meeting_recording_*." + QFileInfo(c.file).suffix();
    const auto recovered = [&] { return offerFolder(dir).entryList({pattern}, QDir::Files); };
    testsupport::waitUntil([&] { return !recovered().isEmpty(); }, 30000);
    ::kill(pid_t(again.processId()), SIGTERM);
    ASSERT_TRUE(again.waitForFinished(kQuitWaitMs));
    more += again.readAllStandardOutput();
    ASSERT_EQ(recovered().size(), 1) << more.toStdString();
    const QString path = offerFolder(dir).filePath(recovered().constFirst());
    const Probed played = probe(path);
    ASSERT_TRUE(played.error.isEmpty()) << played.error.toStdString();
    EXPECT_EQ(played.streams, c.streams);
    EXPECT_LE(played.duration, recorded + 0.2) << "recorded " << recorded << " s";
    EXPECT_GE(pictureFramesOrSoundSeconds(path), pictureFramesOrSoundSeconds(wholeFragments) - 0.05)
        << "every whole fragment on disk at the cut is in the recovered file";
    EXPECT_GE(played.duration, recorded - c.heldBack - kBusyMachineHeldBack - kSanitizerHeldBack - 0.5)
        << "recorded " << recorded << " s, " << onDisk << " s of it in whole fragments on disk";
    const QString complaints = decodeComplaints(path);
    EXPECT_TRUE(complaints.isEmpty()) << complaints.toStdString();
    EXPECT_TRUE(runnerFiles(dir, "screen_recording_*").isEmpty()) << "the working copy went once recovered";
    EXPECT_TRUE(twoTrackFiles(dir).isEmpty()) << "the two-track file went once mixed";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    check(c);
  }
}
