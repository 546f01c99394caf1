// Real players, many at once and flooded with a user's commands, in a
// program of their own (tests/unit/player/ManyPlayersProgram.cpp), judged by
// how that program ends.
#include "FakeService.h"
#include "RealPlayback.h"
#include "features/player/QtPlayerHost.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

class PlayerExit : public testsupport::FakeServiceTest {
 protected:
  void SetUp() override {
    if (const std::string missing = playertest::missingPlayback(); !missing.empty()) GTEST_SKIP() << missing;
    FakeServiceTest::SetUp();
  }
  static QString media(const QString& name) { return service().rootUrl().toString() + "/__media/" + name; }

  struct Ended {
    QString output;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int code = -1;
    qint64 sinceMainMs = -1;  // from "end of main:" to the process's end; -1: never said
    std::string tail() const { return output.right(4000).toStdString(); }
  };
  // Runs the program to its end (240 s at most).
  static Ended run(const QString& rounds, const QString& mode, bool stuck = false) {
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments{media("clip.mp4"), media("voice.m4a"), rounds, QStringLiteral("7"), mode};
    if (stuck) arguments << QStringLiteral("stuck");
    program.start(QStringLiteral(MANY_PLAYERS_PROGRAM), arguments);
    QByteArray read;
    QElapsedTimer sinceMain;
    QDeadlineTimer deadline(240000);
    while (program.state() != QProcess::NotRunning && !deadline.hasExpired()) {
      program.waitForReadyRead(50);
      read += program.readAll();
      if (!sinceMain.isValid() && read.contains("end of main:")) sinceMain.start();
    }
    Ended ended;
    if (program.state() != QProcess::NotRunning) {
      program.kill();
      program.waitForFinished();
      ended.output = QString::fromLocal8Bit(read + program.readAll()) + "\n(still running after 240 s)";
      return ended;
    }
    ended.sinceMainMs = sinceMain.isValid() ? sinceMain.elapsed() : -1;
    ended.output = QString::fromLocal8Bit(read + program.readAll());
    ended.status = program.exitStatus();
    ended.code = program.exitCode();
    return ended;
  }
};

// Twelve rounds of three video players and one audio player, each given
// commands as fast as the event loop turns (seeks past the end among them)
// and then closed, some retired first. Every player is gone soon after its
// close, and the program then ends cleanly and within the quit's limit, both
// the way the test programs end (main returns) and the way the app does (its
// event loop ends). Before, each command waited in the player thread's queue
// behind all earlier ones (a GStreamer seek waits up to a second for the
// pipeline's state change), a closed player's too: 23 to 34 of the 48 were
// still going after the last round, more each round; with 10 s clips the
// FFmpeg back end's exit then aborted in the sound server library, its
// streams still open.
TEST_F(PlayerExit, PlayersFloodedWithCommandsAllGoAndTheProgramEndsCleanly) {
  for (const char* mode : {"return", "loop"}) {
    SCOPED_TRACE(mode);
    const Ended ended = run(QStringLiteral("12"), QString::fromLatin1(mode));
    const QString& output = ended.output;
    // The last lines say how the program ended.
    ASSERT_EQ(ended.status, QProcess::NormalExit) << ended.tail();
    EXPECT_EQ(ended.code, 0) << ended.tail();
    const auto rounds = QRegularExpression(QStringLiteral("^round \\d+: (\\d+) still going$"),
                                           QRegularExpression::MultilineOption)
                            .globalMatch(output);
    int roundsSeen = 0;
    int mostGoing = 0;
    for (auto it = rounds; it.hasNext();) {
      ++roundsSeen;
      mostGoing = std::max(mostGoing, it.next().captured(1).toInt());
    }
    EXPECT_EQ(roundsSeen, 12) << ended.tail();
    // Closed players never pile up to where the UI thread would wait for them.
    EXPECT_LE(mostGoing, app::PlayerRetirement::kMaxRetiring) << "closed players pile up:\n" << output.toStdString();
    // From the end of its main (or its loop) the program has the quit's limit to end.
    ASSERT_GE(ended.sinceMainMs, 0) << ended.tail();
    EXPECT_LT(ended.sinceMainMs, app::PlayerRetirement::kQuitWaitMs + 5000);
  }
}

// One player's thread never comes back from a call into its back end, and
// keeps using the back end's process-wide state. The quit gives up on it at
// its limit and the process then ends with main's own end done, says so,
// and skips the exit-time teardown that the stuck thread would meet. Before,
// that teardown ran under it and the program died of SIGSEGV, the event
// loop's way after waiting the limit twice (about 30 s).
TEST_F(PlayerExit, AProgramWithAPlayerStuckInItsBackEndEndsCleanlyWithinTheQuitsLimit) {
  for (const char* mode : {"return", "loop"}) {
    SCOPED_TRACE(mode);
    const Ended ended = run(QStringLiteral("3"), QString::fromLatin1(mode), true);
    ASSERT_TRUE(ended.output.contains("a player's thread is stuck")) << ended.tail();
    ASSERT_EQ(ended.status, QProcess::NormalExit) << ended.tail();
    EXPECT_EQ(ended.code, 0) << ended.tail();
    const qsizetype givenUp = ended.output.indexOf("given up on; the process ends without its exit teardown");
    const qsizetype saved = ended.output.indexOf("saved at the end of main");
    const qsizetype endedEarly = ended.output.indexOf("Player threads still stuck in the media back end: 1;");
    EXPECT_GE(givenUp, 0) << "the log says the stuck player was given up on\n" << ended.tail();
    EXPECT_GE(saved, 0) << "main's own end ran\n" << ended.tail();
    EXPECT_GT(endedEarly, std::max(saved, givenUp)) << "the early end comes last and says so\n" << ended.tail();
    ASSERT_GE(ended.sinceMainMs, 0) << ended.tail();
    EXPECT_LT(ended.sinceMainMs, app::PlayerRetirement::kQuitWaitMs + 5000);
  }
}

}  // namespace
