#include "runner/hud/HUDPromptSound.h"
#include "runner/recording/Recorder.h"
#include "runner/shell/QuitSequence.h"
#include "runner/support/RunnerLog.h"
#include "timing/VirtualClock.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <coroutine>
#include <cstdlib>
#include <functional>
#include <vector>
#include <utility>

namespace {

using namespace std::chrono_literals;

// What the fake's stop waits on: open() resumes it; never, for a stop that
// hangs. The awaiter only refers to the gate (a coroutine may copy it).
struct Gate {
  std::coroutine_handle<> waiting;
  struct Wait {
    Gate& gate;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { gate.waiting = handle; }
    void await_resume() const noexcept {}
  };
  Wait wait() { return Wait{*this}; }
  void open() {
    if (auto handle = std::exchange(waiting, {})) handle.resume();
  }
};

class FakeRecorder : public runner::Recorder {
 public:
  bool recording = false;
  bool stopping = false;  // a stop is under way (the app's, say)
  std::chrono::milliseconds length{0};
  std::uint64_t work = 0;  // what the stop has done so far
  std::function<bool()> writing = [] { return false; };  // in the middle of a job
  int stops = 0;
  Gate gate;
  std::vector<std::function<void()>> waiters;

  bool isRecording() const override { return recording; }
  bool isStopping() const override { return stopping; }
  void whenStopped(std::function<void()> done) override {
    if (!stopping) return done();
    waiters.push_back(std::move(done));
  }
  std::chrono::milliseconds recordedLength() const override { return length; }
  std::uint64_t stopWorkDone() const override { return work; }
  bool isStopWriting() const override { return writing(); }
  // The stop under way, or the one the quit asked for, is done.
  void endStop() {
    stopping = false;
    gate.open();
    for (const auto& done : std::exchange(waiters, {})) done();
  }
  QCoro::Task<std::optional<runner::RecordingError>> startMacRecording(runner::RecordingStartRequest) override {
    co_return std::nullopt;
  }
  QCoro::Task<runner::StopRecordingOutcome> stopMacRecording() override {
    ++stops;
    stopping = true;
    recording = false;
    co_await gate.wait();
    recording = false;
    co_return runner::StopRecordingResult{};
  }
  QVariantMap getMacRecordingStatus() const override { return {}; }
  std::variant<runner::SelectedDisplay, runner::RecordingError> selectScreenCaptureContent() override {
    return runner::SelectedDisplay{};
  }
  void setSelectedDisplay(std::optional<runner::SelectedDisplay>) override {}
  std::optional<QString> currentNativeUploadFileId() const override { return std::nullopt; }
  bool isPaused() const override { return false; }
  void setPaused(bool) override {}
};

}  // namespace

TEST(QuitSequence, TheAppsQuitStopsTheRecordingFirstAndNeverWaitsPastTheLimit) {
  runner::setConsoleSink([](const QString&) {});
  struct Case {
    const char* name;
    bool recording;
    bool stopEnds;              // the stop finishes one turn after it is asked
    std::chrono::milliseconds clockToEnd;  // virtual time that passes before the loop ends
    int stops;
  };
  const std::vector<Case> cases = {
      {"nothing recording", false, true, 0ms, 0},
      {"the stop finishes", true, true, 0ms, 1},
      {"the stop hangs", true, false, runner::QuitSequence::kStopLimit, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    timing::VirtualClock clock;
    timing::Clock::setCurrent(&clock);
    FakeRecorder recorder;
    recorder.recording = c.recording;
    QEventLoop loop;
    runner::QuitSequence quit(recorder, [&loop](int code) { loop.exit(code); });
    quit.install(*QCoreApplication::instance());

    bool reachedLimit = false;
    QTimer::singleShot(0, &loop, [&] {
      // The app's Quit, as the toolkit delivers it, asked twice: one
      // sequence, one stop. (quit() itself does nothing outside exec().)
      for (int i = 0; i < 2; ++i) {
        QEvent quitRequest(QEvent::Quit);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quitRequest);
      }
      if (c.stopEnds) QTimer::singleShot(0, &loop, [&] { recorder.gate.open(); });
      // Only a loop still running by then moves the clock: to just short of
      // the limit, and a turn later onto it.
      QTimer::singleShot(50, &loop, [&] {
        clock.advance(runner::QuitSequence::kStopLimit - 1ms);
        QTimer::singleShot(20, &loop, [&] {
          reachedLimit = true;
          clock.advance(1ms);
        });
      });
    });
    // Guards the test from a sequence that never ends the loop.
    QTimer::singleShot(5000, &loop, [&] { loop.exit(99); });
    const int code = loop.exec();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(reachedLimit, c.clockToEnd > 0ms) << "a hung stop ends the loop at the limit, not before";
    EXPECT_TRUE(quit.isRunning());
    EXPECT_EQ(recorder.stops, c.stops);
    QCoreApplication::instance()->removeEventFilter(&quit);
    timing::Clock::setCurrent(nullptr);
  }
  runner::setConsoleSink(nullptr);
}

TEST(QuitSequence, AQuitDuringAStopWaitsForItUpToALimitThatFitsTheRecordingsLength) {
  runner::setConsoleSink([](const QString&) {});
  struct Case {
    const char* name;
    bool recording;  // else a stop is already under way
    std::chrono::milliseconds length;
    std::optional<std::chrono::milliseconds> stopTakes;  // none: it hangs
    std::chrono::milliseconds endsAt;                    // virtual time from the quit to the loop's end
    int stops;                                           // that the quit asks for
    std::chrono::milliseconds worksFor{0};               // the stop's work rises twice a second until then
    std::chrono::milliseconds step{250};                 // virtual time per turn of the loop
    std::chrono::milliseconds writesFor{0};              // one job without work done until then
  };
  const auto twoSeconds = std::chrono::milliseconds(2s);
  const auto fiveMinutes = std::chrono::milliseconds(5min);
  const std::vector<Case> cases = {
      {"a quit just after the app's stop of a short recording", false, 12s, 500ms, 500ms, 0},
      {"a quit during the mixdown of five minutes of audio", false, fiveMinutes, 20s, 20s, 0},
      {"a stop under way that hangs", false, fiveMinutes, std::nullopt, runner::QuitSequence::stopLimit(fiveMinutes), 0},
      {"a quit that stops five minutes of audio itself", true, fiveMinutes, 20s, 20s, 1},
      // A slow encoder's stop: it goes on writing past the limit.
      {"a stop slower than its limit that keeps writing", true, twoSeconds, 8s, 8s, 1, 8s},
      {"a stop that writes a while, then stands still", true, twoSeconds, std::nullopt,
       3 * runner::QuitSequence::stopLimit(twoSeconds), 1, 5s},
      {"a stop that writes on and never ends", true, twoSeconds, std::nullopt, runner::QuitSequence::kLongestStopLimit,
       1, std::chrono::milliseconds(1h), 5s},
      {"a stop in one long job past its limit", true, twoSeconds, 7s, 7s, 1, 0ms, 250ms, 7s},
      {"a stop whose one long job hangs", true, twoSeconds, std::nullopt, runner::QuitSequence::kLongestStopLimit, 1,
       0ms, 5s, std::chrono::milliseconds(1h)},
  };
  EXPECT_GT(runner::QuitSequence::stopLimit(fiveMinutes), 20s);
  EXPECT_EQ(runner::QuitSequence::stopLimit(0ms), runner::QuitSequence::kStopLimit);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    timing::VirtualClock clock;
    timing::Clock::setCurrent(&clock);
    FakeRecorder recorder;
    recorder.recording = c.recording;
    recorder.stopping = !c.recording;
    recorder.length = c.length;
    QEventLoop loop;
    QDateTime ended;
    runner::QuitSequence quit(recorder, [&](int code) {
      ended = clock.now();
      loop.exit(code);
    });
    const QDateTime asked = clock.now();
    timing::ClockTimer stopEnds;
    if (c.stopTakes) stopEnds = clock.singleShot(*c.stopTakes, [&] { recorder.endStop(); });
    recorder.writing = [&] { return asked.msecsTo(clock.now()) < c.writesFor.count(); };
    timing::ClockTimer working = clock.repeating(500ms, [&] {
      if (asked.msecsTo(clock.now()) <= c.worksFor.count()) ++recorder.work;
    });
    QTimer::singleShot(0, &loop, [&] { quit.begin(); });
    // Virtual time moves on in small steps for as long as the loop runs.
    QTimer steps;
    QObject::connect(&steps, &QTimer::timeout, [&] { clock.advance(c.step); });
    steps.start(1);
    QTimer::singleShot(10000, &loop, [&] { loop.exit(99); });
    const int code = loop.exec();
    steps.stop();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(asked.msecsTo(ended), c.endsAt.count());
    EXPECT_EQ(recorder.stops, c.stops);
    timing::Clock::setCurrent(nullptr);
  }
  runner::setConsoleSink(nullptr);
}

// The process's end runs no static destructor: what one of ours would have
// removed goes first. A child process, since the end does not return.
TEST(QuitSequence, TheProcessEndsWithItsCodeAndTakesThePromptSoundsFolderWithIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  QTemporaryDir note;
  ASSERT_TRUE(note.isValid());
  // The child runs the test again from its start: it finds the parent's note by name.
  const QString notePath = qEnvironmentVariable("QUIT_SEQUENCE_TEST_NOTE", note.filePath(QStringLiteral("folder")));
  qputenv("QUIT_SEQUENCE_TEST_NOTE", notePath.toUtf8());
  EXPECT_EXIT(
      {
        const QString sound = runner::HUDPromptSound::soundFile();
        QFile out(notePath);
        if (sound.isEmpty() || !out.open(QIODevice::WriteOnly)) std::_Exit(90);
        out.write(QFileInfo(sound).absolutePath().toUtf8());
        out.close();
        runner::QuitSequence::endProcess(3);
      },
      ::testing::ExitedWithCode(3), "");
  QFile written(notePath);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QString folder = QString::fromUtf8(written.readAll());
  ASSERT_TRUE(folder.contains(QStringLiteral("vantrel-sounds-"))) << folder.toStdString();
  EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
  qunsetenv("QUIT_SEQUENCE_TEST_NOTE");
}
