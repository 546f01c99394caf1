/*
 * Tests the dismissal that MeetingDetectionService keeps in the settings and the timers that drive
 * its polling. The constructor decides from the stored app and time whether the dismissal still
 * holds, and a check shortly after startMonitoring may end it. The fixture makes a VirtualClock
 * the current clock, so advance() reaches each deadline exactly and without waiting. The fakes
 * supply the microphone and the running applications, and the count of application reads stands
 * for the number of polls.
 */
#include "ConsoleCapture.h"
#include "MeetingDetectionFakes.h"

#include "runner/meetings/MeetingDetectionService.h"
#include "runner/support/RunnerSettings.h"
#include "timing/VirtualClock.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using meetingtest::ConsoleCapture;
using meetingtest::FakeApplications;
using meetingtest::FakeAudioDevices;

// Gives seconds since the epoch with the milliseconds as a fraction, the form the dismiss time is
// stored in: 1500 ms becomes 1.5.
double seconds(const QDateTime& time) { return double(time.toMSecsSinceEpoch()) / 1000.0; }

class MeetingDetectionState : public ::testing::Test {
 public:
  timing::VirtualClock clock;
  runner::RunnerSettings settings;
  FakeAudioDevices devices = FakeAudioDevices::withMicrophone();
  FakeApplications applications;
  ConsoleCapture console;

  // The clock must be current before a service is made, because its timers run on it. The tests
  // hold the service in a local, so it is gone before the destructor takes the clock away.
  MeetingDetectionState() { timing::Clock::setCurrent(&clock); }
  ~MeetingDetectionState() override { timing::Clock::setCurrent(nullptr); }

  std::unique_ptr<runner::MeetingDetectionService> make() {
    return std::make_unique<runner::MeetingDetectionService>(settings, devices, applications);
  }
};

TEST_F(MeetingDetectionState, AStoredDismissalIsRestoredForFifteenMinutesOnly) {
  struct Case {
    const char* name;
    std::optional<double> age;  // seconds before launch; none: no time stored
    bool zeroTime;
    bool restored;
    const char* line;
  };
  // The limit is inclusive: 900 s is exactly fifteen minutes and is still restored, one second
  // more is not. A stored time of 0 is treated like a missing one.
  const Case cases[] = {
      {"900 s ago", 900, false, true, "Restored dismissed app: Zoom (dismissed 900s ago)"},
      {"901 s ago", 901, false, false, "Dismiss for 'Zoom' expired (901s ago), clearing"},
      {"no time", std::nullopt, false, false, "No dismiss timestamp for 'Zoom', clearing"},
      {"time 0", std::nullopt, true, false, "No dismiss timestamp for 'Zoom', clearing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The capture outlives the loop, so the lines of the previous case are dropped before exactly
    // one is expected.
    ConsoleCapture::lines().clear();
    settings.setValue("meetingDetectionDismissedApp", "Zoom");
    // Each case starts without a time, so the two conditions below alone decide what is stored.
    settings.remove("meetingDetectionDismissTime");
    if (c.age) settings.setValue("meetingDetectionDismissTime", seconds(clock.now()) - *c.age);
    if (c.zeroTime) settings.setValue("meetingDetectionDismissTime", 0.0);
    const auto service = make();
    EXPECT_EQ(service->dismissedForApp(), c.restored ? std::optional<QString>("Zoom") : std::nullopt);
    EXPECT_EQ(settings.contains("meetingDetectionDismissedApp"), c.restored);
    EXPECT_EQ(settings.contains("meetingDetectionDismissTime"), c.restored);
    EXPECT_EQ(console.count(QStringLiteral("🎯 MeetingDetectionService: ") + c.line), 1)
        << ConsoleCapture::lines().join('\n').toStdString();
  }
  settings.remove("meetingDetectionDismissedApp");
  EXPECT_TRUE(make()->isEnabled) << "meetingDetectionEnabled absent reads as true";
}

TEST_F(MeetingDetectionState, HalfASecondAfterStartAnIdleMicrophoneEndsTheDismissal) {
  for (const bool micInUse : {false, true}) {
    SCOPED_TRACE(micInUse ? "in use" : "idle");
    settings.setValue("meetingDetectionDismissedApp", "Slack");
    // One minute is well inside the fifteen, so the constructor restores the dismissal and only
    // the check after the start can end it.
    settings.setValue("meetingDetectionDismissTime", seconds(clock.now()) - 60);
    devices.devices[1].running = micInUse;
    applications.running = {{"com.tinyspeck.slackmacgap", "Slack", 7}};
    const auto service = make();
    service->startMonitoring();
    // The steps of 499 ms and 1 ms pin the check to exactly 500 ms after the start.
    clock.advance(499ms);
    EXPECT_EQ(service->dismissedForApp(), "Slack");
    clock.advance(1ms);
    EXPECT_EQ(service->dismissedForApp().has_value(), micInUse);
    EXPECT_EQ(settings.contains("meetingDetectionDismissedApp"), micInUse);
    // A stop and a start keep a dismissal in force.
    service->stopMonitoring();
    service->startMonitoring();
    // 100 ms is short of another half second, so this shows what the stop and start do by
    // themselves.
    clock.advance(100ms);
    EXPECT_EQ(service->dismissedForApp().has_value(), micInUse);
  }
}

TEST_F(MeetingDetectionState, MonitoringPollsEveryThreeSecondsOnceStartedAndNotAfterStop) {
  const auto service = make();
  service->stopMonitoring();
  EXPECT_TRUE(ConsoleCapture::lines().isEmpty()) << "a stop without monitoring says nothing";

  service->startMonitoring();
  EXPECT_EQ(applications.reads, 1) << "one poll at once";
  EXPECT_TRUE(devices.defaultListener) << "the microphone monitor runs with it";
  service->startMonitoring();
  EXPECT_EQ(console.count("🎯 MeetingDetectionService: Already monitoring"), 1);
  const int timers = clock.pendingTimers();
  // Nine seconds bring three polls on top of the one at the start, which makes four. A second
  // timer would have made it seven.
  clock.advance(9s);
  EXPECT_EQ(applications.reads, 4) << "a second start installs no second timer";
  EXPECT_EQ(clock.pendingTimers(), timers - 1) << "only the start-up check has gone";

  service->stopMonitoring();
  EXPECT_FALSE(service->isPolling());
  EXPECT_FALSE(devices.defaultListener);
  clock.advance(30s);
  EXPECT_EQ(applications.reads, 4);
  // No timer is left at all, so the stop has cancelled the polling and not merely made the polls
  // do nothing.
  EXPECT_EQ(clock.pendingTimers(), 0);
}

}  // namespace
