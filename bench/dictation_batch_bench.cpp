// Key release to paste on the batch road: the stop, the file read, the
// clean-up request (the fake service holds its answer 300 ms back), the save,
// the clipboard, the panel's hide, the 200 ms before the paste and the paste
// call. Target: at most 100 ms beyond the service's 300 ms and the 200 ms wait.
#include "DictationBenchSupport.h"
#include "tests/support/RecordingFakes.h"

#include "features/dictation/DictationProvider.h"
#include "features/dictation/DictationService.h"
#include "features/settings/SettingsProvider.h"
#include "services/ApiClient.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

namespace {

constexpr int kServiceDelayMs = 300;
constexpr int kPasteWaitMs = 200;


struct World {
  dictationbench::World* service;
  std::unique_ptr<app::DictationService> cleanup;
  app::ApiClient* api() const { return service->api.get(); }
  const QTemporaryDir& dir() const { return service->dir; }
};

World& world() {
  static World* made = [] {
    auto* w = new World;
    w->service = dictationbench::startWorld(QStringLiteral(R"({"delay_ms": %1})").arg(kServiceDelayMs).toUtf8());
    w->cleanup = std::make_unique<app::DictationService>(*w->service->api);
    return w;
  }();
  return *made;
}

void BM_ReleaseToPaste(benchmark::State& state) {
  World& w = world();
  engine::BinaryMessenger messenger;
  recordingtest::FakeRecordingRunner runner{messenger};
  recordingtest::ScriptedPermissions permissions;
  recordingtest::ScriptedDictationRecorder microphone;
  microphone.recording = QByteArray(44 + 3 * 88200, '\x01');  // 3 s of 44.1 kHz mono
  recordingtest::SilentRecordingSounds silence;
  app::SettingsProvider settings({.rest = *w.api()});
  app::DictationProvider::Services s = recordingtest::dictationServices(&messenger.app(), &permissions, &microphone);
  s.rest = w.api();
  s.dictation = w.cleanup.get();
  s.settings = &settings;
  s.copyToClipboard = [](QString) -> QCoro::Task<> { co_return; };
  s.temporaryDirectory = w.dir().path();
  app::DictationProvider dictation(std::move(s));
  dictationbench::measureReleaseToPaste(
      state, dictation, runner, [&] { return dictation.stopListening(); }, [] {}, kServiceDelayMs + kPasteWaitMs, "worst_ms_beyond_service_and_wait");
}
BENCHMARK(BM_ReleaseToPaste)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return dictationbench::runBenchmarks(argc, argv); }
