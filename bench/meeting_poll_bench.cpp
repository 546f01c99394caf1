// What one meeting-detection poll reads: the running applications (100
// client windows of a real window manager, a few hundred processes in /proc),
// the frontmost application and whether the microphone is in use (the sound
// server of the test environment). Targets: under 5 ms per poll, under
// 0.1 ms per microphone answer. Run inside scripts/with-test-env.sh.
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
#include <QProcess>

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
  monitor.isMicrophoneInUse();  // the first picture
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
