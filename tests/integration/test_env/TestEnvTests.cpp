/*
 * Checks the environment from outside by running ordinary command-line tools against each peer and
 * reading exit code and output. The fixture skips each test unless the wrapper script's marker
 * variable is set, so a plain run touches neither the user's display nor the keychain.
 */
#include <QProcess>

#include <gtest/gtest.h>

// The test command's environment: later capture, audio and keychain tests rely
// on each of these peers being real and private to the run.
namespace {

struct CommandRun {
  // Stays -1 when the program could not be started, for example because it isn't installed, so a
  // check for 0 fails instead of passing on empty output.
  int code = -1;
  QString out;
};

CommandRun runCommand(const QString& program, const QStringList& args, const QByteArray& input = {}) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForStarted(5000)) return {};
  if (!input.isEmpty()) p.write(input);
  // Signals end of input. A tool that reads standard input to its end, as secret-tool does for the
  // secret, would otherwise wait until the time-out.
  p.closeWriteChannel();
  p.waitForFinished(10000);
  return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput())};
}

class TestEnvironment : public ::testing::Test {
 protected:
  void SetUp() override {
    if (qEnvironmentVariable("VANTREL_TEST_ENV") != "1") GTEST_SKIP() << "outside scripts/with-test-env.sh";
  }
};

TEST_F(TestEnvironment, HasAPrivateXServer) {
  ASSERT_FALSE(qEnvironmentVariableIsEmpty("DISPLAY"));
  const CommandRun r = runCommand("xdpyinfo", {"-queryExtensions"});
  ASSERT_EQ(r.code, 0);
  for (const char* ext : {"MIT-SHM", "XTEST", "XInputExtension"}) EXPECT_TRUE(r.out.contains(ext)) << ext;
}

TEST_F(TestEnvironment, HasPulseAudioWithTheSystemAudioMonitor) {
  const CommandRun r = runCommand("pactl", {"list", "short", "sources"});
  ASSERT_EQ(r.code, 0);
  // A sink's monitor source carries what is played to it, so finding it here means system audio
  // can be captured.
  EXPECT_TRUE(r.out.contains("vsink.monitor")) << r.out.toStdString();
  EXPECT_TRUE(qEnvironmentVariable("PULSE_SERVER").startsWith("unix:/tmp/vantrel-test-env."));
}

TEST_F(TestEnvironment, HasAnUnlockedSecretService) {
  const CommandRun stored = runCommand("secret-tool", {"store", "--label=probe", "service", "vantrel-test-env", "key", "probe"},
                         "value-42");
  ASSERT_EQ(stored.code, 0);
  const CommandRun found = runCommand("secret-tool", {"lookup", "service", "vantrel-test-env", "key", "probe"});
  EXPECT_EQ(found.code, 0);
  EXPECT_EQ(found.out.trimmed(), "value-42");
  // Removes the probe entry, so a later run can't find this value without having stored it.
  runCommand("secret-tool", {"clear", "service", "vantrel-test-env", "key", "probe"});
}

TEST_F(TestEnvironment, HasAPrivateHome) {
  EXPECT_TRUE(qEnvironmentVariable("HOME").startsWith("/tmp/vantrel-test-env."));
}

}  // namespace
