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
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(MANY_PLAYERS_PROGRAM),
                  {media("clip.mp4"), media("voice.m4a"), QStringLiteral("12"), QStringLiteral("7"), mode});
    // From the end of its main (or its loop) the program has the quit's limit to end.
    QByteArray read;
    QElapsedTimer sinceMain;
    QDeadlineTimer deadline(240000);
    while (program.state() != QProcess::NotRunning && !deadline.hasExpired()) {
      program.waitForReadyRead(50);
      read += program.readAll();
      if (!sinceMain.isValid() && read.contains("end of main:")) sinceMain.start();
    }
    ASSERT_EQ(program.state(), QProcess::NotRunning) << "still running after 240 s";
    read += program.readAll();
    const QString output = QString::fromLocal8Bit(read);
    // The last lines say how the program ended.
    const QString tail = output.right(4000);
    ASSERT_EQ(program.exitStatus(), QProcess::NormalExit) << tail.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << tail.toStdString();
    const auto rounds = QRegularExpression(QStringLiteral("^round \\d+: (\\d+) still going$"),
                                           QRegularExpression::MultilineOption)
                            .globalMatch(output);
    int roundsSeen = 0;
    int mostGoing = 0;
    for (auto it = rounds; it.hasNext();) {
      ++roundsSeen;
      mostGoing = std::max(mostGoing, it.next().captured(1).toInt());
    }
    EXPECT_EQ(roundsSeen, 12) << tail.toStdString();
    // Closed players never pile up to where the UI thread would wait for them.
    EXPECT_LE(mostGoing, app::PlayerRetirement::kMaxRetiring) << "closed players pile up:\n" << output.toStdString();
    ASSERT_TRUE(sinceMain.isValid()) << tail.toStdString();
    EXPECT_LT(sinceMain.elapsed(), app::PlayerRetirement::kQuitWaitMs + 5000);
  }
}

}  // namespace
