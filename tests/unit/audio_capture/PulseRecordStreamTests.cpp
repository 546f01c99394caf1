#include "AudioCollector.h"
#include "PrivateSoundServer.h"

#include "platform/capture/CaptureClock.h"
#include "platform/capture/PulseConnection.h"
#include "platform/capture/PulseRecordStream.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>

using namespace platform::capture;
using namespace std::chrono_literals;

namespace {

// System audio: a 1 kHz tone played into the null sink "vsink". Microphone:
// a 440 Hz tone source "vmic", made the default input.
QStringList twoTones() {
  return {"module-null-sink sink_name=vsink rate=48000", "module-sine sink=vsink frequency=1000",
          "module-sine-source source_name=vmic rate=44100 frequency=440"};
}

}  // namespace

TEST(PulseRecordStreamTests, RecordsEachSourceInItsOwnFormatWithContiguousStamps) {
  PrivateSoundServer sound(twoTones());
  ASSERT_TRUE(sound.start());
  sound.pactl({"set-default-source", "vmic"});
  PulseConnection connection(QStringLiteral("audio capture test"), sound.server());

  QString error;
  const auto defaults = connection.serverDefaults(&error);
  ASSERT_TRUE(defaults) << error.toStdString();
  EXPECT_EQ(defaults->defaultSource, "vmic");
  EXPECT_EQ(defaults->defaultSinkMonitor, "vsink.monitor");

  struct Case {
    QString source;
    int rate;
    double frequency;
    bool adjustsLatency;  // the tone source keeps its own block size
  };
  for (const Case& c : {Case{"vmic", 44100, 440, false}, Case{"vsink.monitor", 48000, 1000, true}}) {
    SCOPED_TRACE(c.source.toStdString());
    AudioCollector collector;
    PulseRecordStream stream(connection, QStringLiteral("test"));
    const std::int64_t startedNs = captureClockNowNs();
    // One slow receiver turn: the server queues meanwhile, and the late
    // blocks must keep their capture times rather than look like a gap.
    int delivered_ = 0;
    ASSERT_FALSE(stream.start(c.source, [&](CapturedAudio block) {
      if (++delivered_ == 5) std::this_thread::sleep_for(300ms);
      collector.add(block.presentationTimeNs, block.sampleRate, block.channelCount, block.frameCount, block.samples);
    }));
    ASSERT_TRUE(collector.waitForSound(c.rate, 10s)) << "no sound within 10 s";
    stream.stop();
    const size_t delivered = collector.blockCount();

    const auto blocks = collector.blocks();
    EXPECT_EQ(blocks.front().sampleRate, c.rate);
    EXPECT_NEAR(collector.loudFrequency(), c.frequency, c.frequency * 0.03);
    // Stamped on the capture clock, near the start, and block after block
    // without gaps or overlaps (the server loses nothing here).
    EXPECT_GT(blocks.front().presentationTimeNs, startedNs - 500'000'000);
    EXPECT_LT(blocks.front().presentationTimeNs, captureClockNowNs());
    for (size_t i = 1; i < blocks.size(); ++i) {
      const std::int64_t expected = blocks[i - 1].presentationTimeNs +
                                    std::int64_t(blocks[i - 1].frameCount) * 1'000'000'000 / c.rate;
      ASSERT_NEAR(double(blocks[i].presentationTimeNs), double(expected), 1000.0) << "block " << i;
    }
    // Small blocks, not the server's default two seconds.
    if (c.adjustsLatency) {
      for (const auto& block : blocks) ASSERT_LE(block.frameCount, c.rate / 10);
    }

    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(collector.blockCount(), delivered) << "a block arrived after stop()";
  }
}

// A stop asks for what was captured up to its moment: the server still holds
// the last of it (its latency), which comes a little later, and ends
// exactly there; what was captured after it never comes.
TEST(PulseRecordStreamTests, AFinishDeliversWhatWasCapturedUpToItsEndAndNothingAfter) {
  PrivateSoundServer sound(twoTones());
  ASSERT_TRUE(sound.start());
  PulseConnection connection(QStringLiteral("audio capture test"), sound.server());
  AudioCollector collector;
  PulseRecordStream stream(connection, QStringLiteral("test"));
  // A slow receiver once the end is asked: the last block must be in its
  // hands before the stream says it delivered to the end.
  std::atomic<bool> finishing{false};
  ASSERT_FALSE(stream.start("vsink.monitor", [&](CapturedAudio block) {
    if (finishing.load()) std::this_thread::sleep_for(30ms);
    collector.add(block.presentationTimeNs, block.sampleRate, block.channelCount, block.frameCount, block.samples);
  }));
  ASSERT_TRUE(collector.waitForSound(48000, 10s)) << "no sound within 10 s";
  const auto endOf = [](const CollectedBlock& block) {
    return block.presentationTimeNs + std::int64_t(block.frameCount) * 1'000'000'000 / block.sampleRate;
  };

  const std::int64_t deliveredBefore = endOf(collector.blocks().back());
  // On a loaded machine the stamps can run ahead of the clock (by latency the
  // server did not report): the end is then put where blocks are still to come.
  const std::int64_t endNs = std::max(captureClockNowNs(), deliveredBefore + 100'000'000);
  finishing.store(true);
  stream.finishAt(endNs);
  QElapsedTimer waited;
  waited.start();
  while (!stream.hasDeliveredToEnd() && waited.elapsed() < 5000) std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(stream.hasDeliveredToEnd());
  const size_t delivered = collector.blockCount();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(collector.blockCount(), delivered) << "a block captured after the end came";
  stream.stop();

  const auto blocks = collector.blocks();
  EXPECT_LT(deliveredBefore, endNs - 20'000'000) << "the server held nothing back: this shows nothing";
  EXPECT_NEAR(double(endOf(blocks.back())), double(endNs), 1e9 / 48000 + 1);
  for (size_t i = 1; i < blocks.size(); ++i) {
    ASSERT_NEAR(double(blocks[i].presentationTimeNs), double(endOf(blocks[i - 1])), 1000.0) << "block " << i;
  }
}

TEST(PulseRecordStreamTests, FailuresSayWhatIsMissing) {
  PrivateSoundServer sound({"module-null-sink sink_name=vsink"});
  ASSERT_TRUE(sound.start());
  QTemporaryDir nowhere;

  struct Case {
    const char* name;
    QString server;
    QString source;
    PulseRecordError expected;
  };
  for (const Case& c : {Case{"no server", "unix:" + nowhere.filePath("none"), "vsink.monitor",
                             PulseRecordError::serverUnavailable},
                        Case{"no such source", sound.server(), "nothing", PulseRecordError::noSuchSource}}) {
    SCOPED_TRACE(c.name);
    PulseConnection connection(QStringLiteral("audio capture test"), c.server);
    PulseRecordStream stream(connection, QStringLiteral("test"));
    const auto failure = stream.start(c.source, [](CapturedAudio) {});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->error, c.expected);
    EXPECT_FALSE(failure->detail.isEmpty());
    EXPECT_FALSE(stream.isRunning());
  }
}

// The sound server's library is opened at the first connection, not linked:
// a machine without it gets a start that fails with the reason, not a crash.
// A fresh child process: the library is opened once a process.
TEST(PulseRecordStreamTests, AMissingSoundServerLibraryFailsTheStartWithItsReason) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  PrivateSoundServer sound({"module-null-sink sink_name=vsink"});
  ASSERT_TRUE(sound.start());
  EXPECT_EXIT(
      {
        qputenv("VANTREL_PULSE_LIBRARY", "/nonexistent/libpulse.so.0");
        PulseConnection connection(QStringLiteral("audio capture test"), sound.server());
        PulseRecordStream stream(connection, QStringLiteral("test"));
        const auto failure = stream.start(QStringLiteral("vsink.monitor"), [](CapturedAudio) {});
        std::fprintf(stderr, "%s\n", failure ? qPrintable(failure->detail) : "started");
        // The child ran the test from its start with a server of its own,
        // which _Exit would leave running.
        sound.stop();
        std::_Exit(failure && failure->error == PulseRecordError::serverUnavailable ? 0 : 1);
      },
      testing::ExitedWithCode(0), "cannot load the sound server's library: /nonexistent/libpulse.so.0");
}

TEST(PulseRecordStreamTests, ConnectionComesBackAfterTheServerRestarts) {
  PrivateSoundServer sound(twoTones());
  ASSERT_TRUE(sound.start());
  PulseConnection connection(QStringLiteral("audio capture test"), sound.server());
  QString error;
  ASSERT_TRUE(connection.ensureConnected(&error)) << error.toStdString();

  sound.stop();
  EXPECT_FALSE(connection.serverDefaults(&error)) << "a stopped server cannot answer";
  EXPECT_FALSE(error.isEmpty());

  ASSERT_TRUE(sound.start());  // same socket
  error.clear();
  const auto defaults = connection.serverDefaults(&error);
  ASSERT_TRUE(defaults) << error.toStdString();
  EXPECT_EQ(defaults->defaultSinkMonitor, "vsink.monitor");
}

TEST(PulseConnectionTests, TheMicrophoneIsNeverTheSpeakersMonitor) {
  // Right after start the default source of a server with only a null sink
  // is that sink's monitor: what the speakers play, not a microphone.
  PrivateSoundServer sound({"module-null-sink sink_name=vsink"});
  ASSERT_TRUE(sound.start());
  PulseConnection connection(QStringLiteral("audio capture test"), sound.server());
  struct Case {
    const char* name;
    QStringList setUp;  // pactl arguments
    QString expected;   // empty: no microphone
  };
  const std::vector<Case> cases = {
      {"only a null sink", {}, {}},
      {"a null source added, the monitor still the default",
       {"load-module", "module-null-source", "source_name=vmic"}, "vmic"},
      {"the null source the default", {"set-default-source", "vmic"}, "vmic"},
      {"another sink's monitor made the default", {"set-default-source", "vsink.monitor"}, "vmic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.setUp.isEmpty()) sound.pactl(c.setUp);
    QString error;
    const auto defaults = connection.serverDefaults(&error);
    ASSERT_TRUE(defaults) << error.toStdString();
    const auto microphone = connection.microphoneSource(&error);
    EXPECT_TRUE(error.isEmpty()) << "a server without an input is an answer: " << error.toStdString();
    EXPECT_EQ(microphone ? microphone->name : QString(), c.expected);
    if (microphone) {
      EXPECT_FALSE(microphone->isMonitor);
    }
  }
}

TEST(PulseConnectionTests, AServerThatHangsAnswersWithAnErrorWithinTheTimeOut) {
  PrivateSoundServer sound({"module-null-sink sink_name=vsink", "module-null-source source_name=vmic"});
  ASSERT_TRUE(sound.start());
  PulseConnection connection(QStringLiteral("audio capture test"), sound.server());
  QString error;
  ASSERT_TRUE(connection.ensureConnected(&error)) << error.toStdString();

  struct Case {
    const char* name;
    std::function<bool(PulseConnection&, QString*)> ask;  // true when answered
  };
  const QString server = sound.server();
  const std::vector<Case> cases = {
      {"server defaults", [](PulseConnection& c, QString* e) { return c.serverDefaults(e).has_value(); }},
      {"source info", [](PulseConnection& c, QString* e) { return c.sourceInfo("vmic", e).has_value(); }},
      {"microphone", [](PulseConnection& c, QString* e) { return c.microphoneSource(e).has_value(); }},
      {"record stream",
       [](PulseConnection& c, QString* e) {
         PulseRecordStream stream(c, QStringLiteral("test"));
         const auto failure = stream.start("vmic", [](CapturedAudio) {});
         if (failure) *e = failure->detail;
         return !failure;
       }},
      {"a new connection",
       [server](PulseConnection&, QString* e) {
         return PulseConnection(QStringLiteral("audio capture test"), server).ensureConnected(e);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(connection.ensureConnected(&error)) << error.toStdString();
    sound.freeze();
    error.clear();
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(c.ask(connection, &error));
    EXPECT_LT(waited.elapsed(), PulseConnection::kReplyTimeoutMs + 1500);
    EXPECT_TRUE(error.contains("did not answer")) << error.toStdString();
    sound.thaw();
    // Once the server answers again, so does the connection.
    error.clear();
    EXPECT_TRUE(c.ask(connection, &error)) << error.toStdString();
  }
}
