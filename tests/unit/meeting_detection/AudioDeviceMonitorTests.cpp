/*
 * Tests how AudioDeviceMonitor turns sound device events into two callbacks, one for the in-use
 * state of the microphone and one for a new default input device. The first three tests run it
 * over FakeAudioDevices, whose setters fire the installed listeners before they return, so
 * expectations follow directly. The PulseMicrophone tests run it over PulseAudioDevices and a
 * private sound server, with parecord processes as the recording applications, so they wait for a
 * condition and then leave time for a surplus callback. Callbacks are set before startMonitoring
 * and append to vectors, which lets a test compare the whole sequence of reports.
 */
#include "ConsoleCapture.h"
#include "MeetingDetectionFakes.h"
#include "PrivateSoundServer.h"
#include "TestWait.h"

#include "platform/audio_devices/PulseAudioDevices.h"
#include "platform/capture/PulseConnection.h"
#include "runner/meetings/AudioDeviceMonitor.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QThread>

namespace {

using meetingtest::ConsoleCapture;
using meetingtest::FakeAudioDevices;

// Both lists keep the reports in order and with repeats, so a doubled or missing callback makes
// the comparison fail instead of being hidden by a last value.
struct Calls {
  std::vector<bool> mic;
  std::vector<std::optional<QString>> device;
};

// The lambdas hold calls by reference, so it has to stay alive for as long as the monitor can call
// back.
void listen(runner::AudioDeviceMonitor& monitor, Calls& calls) {
  monitor.onMicrophoneStateChanged = [&calls](bool inUse) { calls.mic.push_back(inUse); };
  monitor.onInputDeviceChanged = [&calls](std::optional<QString> name) { calls.device.push_back(name); };
}

TEST(AudioDeviceMonitor, WithoutAnInputDeviceOnlyTheDeviceListenerIsInstalledUntilOneArrives) {
  ConsoleCapture console;
  FakeAudioDevices devices;
  devices.devices[7] = {QStringLiteral("Speakers"), /*input*/ false, false, /*running*/ true};
  runner::AudioDeviceMonitor monitor(devices);
  Calls calls;
  listen(monitor, calls);
  monitor.startMonitoring();
  EXPECT_EQ(console.count("No default input device, skipping mic running listener"), 1);
  EXPECT_TRUE(devices.runningListeners.empty());
  EXPECT_TRUE(devices.defaultListener);
  EXPECT_FALSE(monitor.isMicrophoneInUse()) << "an output device never counts, running or not";
  EXPECT_FALSE(monitor.lastMicInUseState());

  // A headset arrives, already in use, and becomes the default.
  devices.devices[9] = {QStringLiteral("Headset"), true, /*bluetooth*/ true, /*running*/ true};
  // The default listener fires inside this call. The monitor had recorded false at the start and
  // now finds device 9 running, so it reports true although no running listener has fired.
  devices.setDefault(9);
  EXPECT_EQ(console.count("Input device changed to: Headset (Bluetooth: true)"), 1);
  EXPECT_EQ(calls.device, std::vector<std::optional<QString>>{QStringLiteral("Headset")});
  EXPECT_EQ(calls.mic, std::vector<bool>{true}) << "the new device changed the in-use value";
  EXPECT_EQ(devices.runningListeners.count(9), 1u);
  EXPECT_EQ(monitor.lastDefaultInputDeviceID(), 9u);
}

TEST(AudioDeviceMonitor, ReportsChangesOnlyAndNothingAfterStop) {
  ConsoleCapture console;
  FakeAudioDevices devices = FakeAudioDevices::withMicrophone();
  // The fields left out take the fake's defaults. The steps below rely on these describing an idle
  // input that is not Bluetooth.
  devices.devices[2] = {QStringLiteral("USB Microphone")};
  runner::AudioDeviceMonitor monitor(devices);
  Calls calls;
  listen(monitor, calls);
  monitor.startMonitoring();
  monitor.startMonitoring();
  // Two is the listener for the default device plus the running listener on device 1. A second
  // start that installed its own would make it four.
  EXPECT_EQ(devices.listenersAdded, 2) << "a second start installs nothing";
  EXPECT_EQ(console.count("🎧 AudioDeviceMonitor: Already monitoring"), 1);

  devices.setRunning(1, true);
  devices.setRunning(1, true);  // the listener fires, the value did not change
  devices.setRunning(1, false);
  EXPECT_EQ(calls.mic, (std::vector<bool>{true, false}));

  // In use on another device than the default: counted, but nobody listens there.
  devices.setRunning(2, true);
  // The query looks at the input devices when it is called, whereas the callback depends on the
  // running listener, which still sits on device 1. That is why the query says true and the list
  // of reports does not grow.
  EXPECT_TRUE(monitor.isMicrophoneInUse());
  EXPECT_EQ(calls.mic.size(), 2u);
  // The last reported value was false and device 2 is already running, so moving the default there
  // yields the third report, true.
  devices.setDefault(2);
  EXPECT_EQ(calls.mic, (std::vector<bool>{true, false, true})) << "reported at the device change";
  EXPECT_EQ(console.count("Input device changed to: USB Microphone (Bluetooth: false)"), 1);
  EXPECT_EQ(devices.runningListeners.count(1), 0u) << "the listener moved";
  EXPECT_EQ(devices.runningListeners.count(2), 1u);

  monitor.stopMonitoring();
  monitor.stopMonitoring();
  EXPECT_EQ(console.count("Monitoring stopped"), 1) << "a second stop logs nothing";
  EXPECT_TRUE(devices.runningListeners.empty());
  EXPECT_FALSE(devices.defaultListener);
  devices.setRunning(2, false);
  devices.setDefault(1);
  // Device 2 going idle and the default returning to 1 would each have caused a report before the
  // stop. The counts stay at the three and one reached earlier.
  EXPECT_EQ(calls.mic.size(), 3u);
  EXPECT_EQ(calls.device.size(), 1u);
}

TEST(AudioDeviceMonitor, AnUnreachableSystemCountsAsNoMicrophone) {
  ConsoleCapture console;
  FakeAudioDevices devices = FakeAudioDevices::withMicrophone();
  // The device is marked running so that the false expected below must come from the failed read
  // and not from an idle microphone.
  devices.devices[1].running = true;
  devices.failing = true;
  runner::AudioDeviceMonitor monitor(devices);
  monitor.startMonitoring();
  EXPECT_FALSE(monitor.isMicrophoneInUse());
  EXPECT_EQ(monitor.lastDefaultInputDeviceID(), platform::audio_devices::kNoAudioDevice);
  // The lower bound leaves open how often the monitor reads the devices, since more than one
  // failed read may log the line.
  EXPECT_GE(console.count("❌ AudioDeviceMonitor: Failed to get devices: unreachable"), 1);
  EXPECT_GE(console.count("❌ AudioDeviceMonitor: Failed to get default input device: unreachable"), 1);
  // Failed reads do not undo the start: the monitor still counts as monitoring.
  EXPECT_TRUE(monitor.isMonitoring());
}

// The real sound server: a virtual microphone "vmic" (a remap source whose
// own stream reads micsink's monitor) and a second one, "vmic2".
class PulseMicrophone : public ::testing::Test {
 public:
  // Each virtual microphone reads the monitor of its own null sink, so recording from one leaves
  // the other idle. The description "Second" is the name the device callback later reports for
  // vmic2.
  PrivateSoundServer sound{{"module-null-sink sink_name=micsink", "module-null-sink sink_name=micsink2",
                            "module-remap-source master=micsink.monitor source_name=vmic",
                            "module-remap-source master=micsink2.monitor source_name=vmic2 "
                            "source_properties=device.description=Second"}};
  // The devices object is built on this connection, so it is created after it and released before
  // it.
  std::unique_ptr<platform::capture::PulseConnection> connection;
  std::unique_ptr<platform::audio_devices::PulseAudioDevices> devices;
  // The processes are held by pointer so that the references handed out by record() stay valid
  // when the vector grows.
  std::vector<std::unique_ptr<QProcess>> recorders;

  // The order matters: the server must run before a default can be set, and the default is set
  // before connecting so that the first devices the backend learns already have vmic as default.
  void SetUp() override {
    ASSERT_TRUE(sound.start());
    sound.pactl({"set-default-source", "vmic"});
    connection = std::make_unique<platform::capture::PulseConnection>(QStringLiteral("monitor test"), sound.server());
    devices = std::make_unique<platform::audio_devices::PulseAudioDevices>(*connection);
  }
  // Recorders still running are killed while the server is up. Then the devices go before the
  // connection they refer to.
  void TearDown() override {
    for (auto& recorder : recorders) {
      recorder->kill();
      recorder->waitForFinished(2000);
    }
    devices.reset();
    connection.reset();
  }
  QProcess& record(const QString& source) {
    auto process = std::make_unique<QProcess>();
    // A started process does not yet have a stream on the server. Callers therefore wait
    // afterwards for a callback, an in-use state or a higher stream count.
    process->start(QStringLiteral("parecord"),
                   {"-s", sound.server(), "--device=" + source, "--raw", "/dev/null"});
    EXPECT_TRUE(process->waitForStarted());
    recorders.push_back(std::move(process));
    return *recorders.back();
  }
  // Streams recording from any source of the server, ours included.
  int recordingStreams() {
    // The short listing prints one line for each stream, so the non-empty lines are the count. The
    // remap sources' streams are in it too, which is why callers compare with an earlier count and
    // not with zero.
    return int(sound.pactl({"list", "short", "source-outputs"}).split('\n', Qt::SkipEmptyParts).size());
  }
  // The process is gone after this, but the news still has to travel from the server to the
  // monitor, so a test must wait before it checks the effect.
  void stop(QProcess& process) {
    process.terminate();
    process.waitForFinished(3000);
  }
};

TEST_F(PulseMicrophone, ARecordingAppTurnsTheMicrophoneOnAndOffOnTheMainThread) {
  runner::AudioDeviceMonitor monitor(*devices);
  std::vector<bool> mic;
  std::vector<std::optional<QString>> changedTo;
  bool offMainThread = false;
  monitor.onMicrophoneStateChanged = [&](bool inUse) {
    // The flag is only ever switched on, so a single callback on another thread is enough to fail
    // the check at the end.
    offMainThread |= QThread::currentThread() != qApp->thread();
    mic.push_back(inUse);
  };
  monitor.onInputDeviceChanged = [&](std::optional<QString> name) { changedTo.push_back(name); };
  monitor.startMonitoring();
  // The devices come a moment after the start.
  ASSERT_TRUE(testsupport::waitUntil([&] { return devices->knowsDevices(); }));
  EXPECT_FALSE(monitor.isMicrophoneInUse()) << "the remap source's own stream is no application";
  EXPECT_NE(monitor.lastDefaultInputDeviceID(), platform::audio_devices::kNoAudioDevice);

  QProcess& first = record("vmic");
  ASSERT_TRUE(testsupport::waitUntil([&] { return !mic.empty(); }));
  EXPECT_TRUE(monitor.isMicrophoneInUse());
  stop(first);
  ASSERT_TRUE(testsupport::waitUntil([&] { return mic.size() >= 2; }));
  // A condition that is never true makes this a pause of 300 ms, in which a surplus callback could
  // still arrive and break the exact comparison below.
  testsupport::waitUntil([] { return false; }, 300);
  EXPECT_EQ(mic, (std::vector<bool>{true, false}));
  EXPECT_FALSE(offMainThread);

  // A new default moves the listener: a recording on the old one is heard by
  // nobody, one on the new one is.
  sound.pactl({"set-default-source", "vmic2"});
  ASSERT_TRUE(testsupport::waitUntil([&] { return !changedTo.empty(); }));
  EXPECT_EQ(changedTo, std::vector<std::optional<QString>>{QStringLiteral("Second")});
  // Under load the recording app can take a while to connect: wait for its
  // stream, then leave room for a wrong notification.
  const int streamsBefore = recordingStreams();
  QProcess& onOld = record("vmic");
  ASSERT_TRUE(testsupport::waitUntil([&] { return recordingStreams() > streamsBefore; }, 15000));
  // The query sees the recording on vmic, while the running listener already sits on vmic2. The
  // list therefore stays at two reports, true and false.
  EXPECT_TRUE(testsupport::waitUntil([&] { return monitor.isMicrophoneInUse(); })) << "still counted: any input device";
  testsupport::waitUntil([] { return false; }, 300);
  EXPECT_EQ(mic.size(), 2u);
  stop(onOld);
  testsupport::waitUntil([] { return false; }, 300);
  // The same kind of recording on the new default does reach the listener and gives the third
  // report.
  record("vmic2");
  ASSERT_TRUE(testsupport::waitUntil([&] { return mic.size() >= 3; }));
  EXPECT_EQ(mic.back(), true);
  monitor.stopMonitoring();
}

TEST_F(PulseMicrophone, StartedWhileAnAppRecordsItSaysNothingUntilThatEnds) {
  QProcess& early = record("vmic");
  runner::AudioDeviceMonitor monitor(*devices);
  // This wait also makes the backend learn its devices before the start. startMonitoring then
  // takes true as its first state, and there is no change to report until the recording ends.
  ASSERT_TRUE(testsupport::waitUntil([&] { return monitor.isMicrophoneInUse(); }));
  std::vector<bool> mic;
  monitor.onMicrophoneStateChanged = [&](bool inUse) { mic.push_back(inUse); };
  monitor.startMonitoring();
  EXPECT_TRUE(monitor.lastMicInUseState());
  testsupport::waitUntil([] { return false; }, 300);
  EXPECT_TRUE(mic.empty());
  stop(early);
  ASSERT_TRUE(testsupport::waitUntil([&] { return !mic.empty(); }));
  EXPECT_EQ(mic, std::vector<bool>{false});
}

// The start does not wait for the server: it sees no devices, and what the
// backend learns a moment later is the state found at start (an app
// recording already: no callback), with the running listener installed on
// the default then; later changes are reported.
TEST_F(PulseMicrophone, DevicesLearnedAfterTheStartAreTheStartsStateAndLaterChangesAreReported) {
  const int streamsBefore = recordingStreams();
  QProcess& early = record("vmic");
  // The stream is looked up through pactl and not through the devices object, because the test
  // needs a backend that still knows no devices when monitoring starts.
  ASSERT_TRUE(testsupport::waitUntil([&] { return recordingStreams() > streamsBefore; }, 15000));
  runner::AudioDeviceMonitor monitor(*devices);
  Calls calls;
  listen(monitor, calls);
  monitor.startMonitoring();
  EXPECT_FALSE(devices->knowsDevices());
  // With no devices known yet there is no default either, so the start records the "none" id and
  // the real one replaces it once the devices are learned.
  EXPECT_EQ(monitor.lastDefaultInputDeviceID(), platform::audio_devices::kNoAudioDevice);
  ASSERT_TRUE(testsupport::waitUntil([&] { return devices->knowsDevices(); }));
  EXPECT_NE(monitor.lastDefaultInputDeviceID(), platform::audio_devices::kNoAudioDevice);
  EXPECT_TRUE(monitor.lastMicInUseState());
  EXPECT_TRUE(monitor.isMicrophoneInUse());
  testsupport::waitUntil([] { return false; }, 300);
  EXPECT_TRUE(calls.mic.empty());
  EXPECT_TRUE(calls.device.empty());

  stop(early);
  ASSERT_TRUE(testsupport::waitUntil([&] { return !calls.mic.empty(); }));
  EXPECT_EQ(calls.mic, std::vector<bool>{false}) << "the running listener sits on the default";
  sound.pactl({"set-default-source", "vmic2"});
  ASSERT_TRUE(testsupport::waitUntil([&] { return !calls.device.empty(); }));
  EXPECT_EQ(calls.device, std::vector<std::optional<QString>>{QStringLiteral("Second")});
  monitor.stopMonitoring();
}

}  // namespace
