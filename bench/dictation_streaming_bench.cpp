// Key release to paste on the streaming road: the 750 ms tail, the stop with
// its 100 ms drain, the proxy's last answer and the socket's close, the
// clean-up request (the fake service holds its answer 300 ms back), the save,
// the clipboard, the panel's hide, the 200 ms before the paste and the paste
// call. Target: at most 100 ms beyond the tail, the drain, the service's
// 300 ms and the 200 ms wait.
#include "DictationBenchSupport.h"
#include "tests/support/DictationAudioFakes.h"
#include "tests/support/RecordingFakes.h"

#include "features/dictation/DictationProvider.h"
#include "features/settings/SettingsProvider.h"

#include <benchmark/benchmark.h>


namespace {

constexpr int kServiceDelayMs = 300;
constexpr int kTailMs = 750;
constexpr int kDrainMs = 100;
constexpr int kPasteWaitMs = 200;
constexpr int kSpeakMs = 1000;

using dictationbench::runFor;

dictationbench::World& world() {
  static dictationbench::World* made = [] {
    dictationbench::World* w = dictationbench::startWorld(
        QStringLiteral(R"({"route": "process-text", "delay_ms": %1})").arg(kServiceDelayMs).toUtf8());
    w->preferences->setString(QString::fromLatin1(app::DictationProvider::kModePreferenceKey),
                              QStringLiteral("DictationMode.streaming"));
    return w;
  }();
  return *made;
}

void BM_StreamingReleaseToPaste(benchmark::State& state) {
  dictationbench::World& w = world();
  engine::BinaryMessenger messenger;
  recordingtest::FakeRecordingRunner runner{messenger};
  recordingtest::FakeDictationAudioRunner microphone{messenger};
  microphone.microphone = true;
  recordingtest::ScriptedPermissions permissions;
  recordingtest::ScriptedDictationRecorder unused;
  recordingtest::SilentRecordingSounds silence;
  app::SettingsProvider settings({.rest = *w.api});
  app::DictationProvider::Services s = recordingtest::dictationServices(&messenger.app(), &permissions, &unused);
  s.rest = w.api.get();
  s.settings = &settings;
  s.preferences = w.preferences.get();
  s.copyToClipboard = [](QString) -> QCoro::Task<> { co_return; };
  app::DictationProvider dictation(std::move(s));
  dictationbench::measureReleaseToPaste(
      state, dictation, runner, [&] { return dictation.stopStreamingListening(); }, [] { runFor(kSpeakMs); },
      kTailMs + kDrainMs + kServiceDelayMs + kPasteWaitMs, "worst_ms_beyond_tail_drain_service_and_wait");
}
BENCHMARK(BM_StreamingReleaseToPaste)->Unit(benchmark::kMillisecond)->Iterations(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return dictationbench::runBenchmarks(argc, argv); }
