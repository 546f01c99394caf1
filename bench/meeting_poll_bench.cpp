// What one meeting-detection poll reads: the running applications (100
// client windows of a real window manager, a few hundred processes in /proc),
// the frontmost application and whether the microphone is in use (the sound
// server of the test environment). Targets: under 5 ms per poll, under
// 0.1 ms per microphone answer. Run inside scripts/with-test-env.sh.
//
// BM_PollBesideAHostileClient: the same poll's main-thread time while
// another X client holds 5,000 windows in the root's client list, each with
// a 16 KiB title with invalid UTF-8 in it and a class of its own. Counters:
// windows (in the client list), first_poll_ms (the first poll after they
// appeared), max_poll_ms (the worst after it), title_chars (of the focused
// one, as kept). Target: under 5 ms per poll.
#include "X11Helpers.h"

#include "platform/audio_devices/PulseAudioDevices.h"
#include "platform/capture/PulseConnection.h"
#include "platform/windows/EwmhActiveWindowSource.h"
#include "runner/meetings/AudioDeviceMonitor.h"
#include "runner/meetings/MeetingDetectionConfig.h"
#include "runner/support/RunnerLog.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>

namespace {

constexpr int kWindows = 100;
constexpr int kProcesses = 300;

int processCount() {
  int count = 0;
  for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    bool numeric = false;
    entry.toUInt(&numeric);
    count += numeric ? 1 : 0;
  }
  return count;
}

void BM_PollReads(benchmark::State& state) {
  meetingtest::WindowManager windowManager;
  if (!windowManager.start()) {
    state.SkipWithError("no window manager on the display");
    return;
  }
  meetingtest::HelperWindows helpers;
  const auto& aliases = runner::MeetingDetectionConfig::linuxAliases();
  for (int i = 0; i < kWindows; ++i) {
    // Every fourth window a listed application, the others not.
    const QByteArray cls = i % 4 == 0 ? aliases[std::size_t(i / 4) % aliases.size()].key.toUtf8()
                                      : QByteArray("helper-") + QByteArray::number(i);
    helpers.open(cls, cls, quint32(QCoreApplication::applicationPid()), "window " + QByteArray::number(i));
  }
  std::vector<std::unique_ptr<QProcess>> sleepers;
  for (int i = processCount(); i < kProcesses; ++i) {
    sleepers.push_back(std::make_unique<QProcess>());
    sleepers.back()->start(QStringLiteral("/bin/sleep"), {QStringLiteral("120")});
  }
  for (auto& sleeper : sleepers) sleeper->waitForStarted();

  platform::windows::EwmhActiveWindowSource source(aliases);
  platform::capture::PulseConnection sound(QStringLiteral("poll bench"));
  platform::audio_devices::PulseAudioDevices devices(sound);
  runner::AudioDeviceMonitor monitor(devices);
  monitor.isMicrophoneInUse();  // asks for the first picture
  testsupport::waitUntil([&] { return devices.knowsDevices(); });
  testsupport::waitUntil([&] { return source.runningApplications().size() >= kWindows / 4; });

  std::size_t apps = 0;
  for (auto _ : state) {
    apps = source.runningApplications().size();
    benchmark::DoNotOptimize(source.frontmostApplication());
    benchmark::DoNotOptimize(monitor.isMicrophoneInUse());
  }
  state.counters["applications"] = double(apps);
  state.counters["processes"] = double(processCount());
  for (auto& sleeper : sleepers) {
    sleeper->kill();
    sleeper->waitForFinished();
  }
}
BENCHMARK(BM_PollReads)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PollBesideAHostileClient(benchmark::State& state) {
  // No window manager: the hostile client names its windows in the root's
  // client list itself (a real manager takes minutes over 5,000 windows).
  const int windows = int(state.range(0));
  QProcess owner;  // the process the windows name as theirs
  owner.start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
  owner.waitForStarted();
  const quint32 pid = quint32(owner.processId());
  meetingtest::HelperWindows hostile;
  QByteArray title(16 * 1024, 'x');
  for (int i = 0; i < title.size(); i += 97) title[i] = char(0xff);  // not UTF-8
  std::vector<xcb_window_t> opened;
  for (int i = 0; i < windows; ++i) {
    const QByteArray cls = "hostile-" + QByteArray::number(i);
    opened.push_back(hostile.open(cls, cls, pid, title));
  }
  {
    xcb_connection_t* c = hostile.connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, meetingtest::internAtom(c, "_NET_CLIENT_LIST"), XCB_ATOM_WINDOW,
                        32, uint32_t(opened.size()), opened.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, meetingtest::internAtom(c, "_NET_ACTIVE_WINDOW"),
                        XCB_ATOM_WINDOW, 32, 1, &opened.back());
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));  // round trip
  }

  platform::windows::EwmhActiveWindowSource source(runner::MeetingDetectionConfig::linuxAliases());
  xcb_connection_t* c = hostile.connection();
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const xcb_atom_t clientList = meetingtest::internAtom(c, "_NET_CLIENT_LIST");
  auto listed = [&] {
    auto* reply = xcb_get_property_reply(c, xcb_get_property(c, 0, root, clientList, XCB_ATOM_WINDOW, 0, 1u << 20),
                                         nullptr);
    const int n = reply ? xcb_get_property_value_length(reply) / 4 : 0;
    std::free(reply);
    return n;
  };

  auto poll = [&] {
    QElapsedTimer timer;
    timer.start();
    benchmark::DoNotOptimize(source.runningApplications());
    benchmark::DoNotOptimize(source.frontmostApplication());
    return double(timer.nsecsElapsed()) / 1e6;
  };
  const double first = poll();
  double worst = 0;
  for (auto _ : state) worst = std::max(worst, poll());
  state.counters["windows"] = double(listed());
  state.counters["first_poll_ms"] = first;
  state.counters["max_poll_ms"] = worst;
  state.counters["title_chars"] = double(source.focusedWindow().title.size());
  {
    xcb_connection_t* c = hostile.connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    xcb_delete_property(c, root, meetingtest::internAtom(c, "_NET_CLIENT_LIST"));
    xcb_delete_property(c, root, meetingtest::internAtom(c, "_NET_ACTIVE_WINDOW"));
    for (xcb_window_t window : opened) xcb_destroy_window(c, window);
    xcb_flush(c);
  }
  owner.kill();
  owner.waitForFinished();
}
BENCHMARK(BM_PollBesideAHostileClient)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

QString pactl(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral("pactl"), arguments);
  process.waitForFinished(5000);
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

void BM_IsMicrophoneInUse(benchmark::State& state) {
  // A microphone of its own, recorded from, so the answer walks a real device.
  const QString sink = pactl({"load-module", "module-null-sink", "sink_name=benchmicsink"});
  const QString remap = pactl({"load-module", "module-remap-source", "master=benchmicsink.monitor", "source_name=benchmic"});
  pactl({"set-default-source", "benchmic"});
  QProcess recorder;
  recorder.start(QStringLiteral("parecord"), {"--device=benchmic", "--raw", "/dev/null"});
  recorder.waitForStarted();
  platform::capture::PulseConnection sound(QStringLiteral("poll bench"));
  platform::audio_devices::PulseAudioDevices devices(sound);
  runner::AudioDeviceMonitor monitor(devices);
  monitor.startMonitoring();
  testsupport::waitUntil([&] { return monitor.isMicrophoneInUse(); });
  bool inUse = false;
  for (auto _ : state) benchmark::DoNotOptimize(inUse = monitor.isMicrophoneInUse());
  state.counters["inUse"] = inUse ? 1 : 0;
  monitor.stopMonitoring();
  recorder.kill();
  recorder.waitForFinished();
  pactl({"unload-module", remap});
  pactl({"unload-module", sink});
}
BENCHMARK(BM_IsMicrophoneInUse)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  runner::setConsoleSink([](const QString&) {});
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
