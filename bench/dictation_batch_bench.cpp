// Key release to paste on the batch road: the stop, the file read, the
// clean-up request (the fake service holds its answer 300 ms back), the save,
// the clipboard, the panel's hide, the 200 ms before the paste and the paste
// call. Target: at most 100 ms beyond the service's 300 ms and the 200 ms wait.
#include "tests/support/RecordingFakes.h"

#include "config.h"
#include "features/dictation/DictationProvider.h"
#include "features/dictation/DictationService.h"
#include "features/settings/SettingsProvider.h"
#include "services/ApiClient.h"
#include "services/Preferences.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>

namespace {

constexpr int kServiceDelayMs = 300;
constexpr int kPasteWaitMs = 200;

struct World {
  QTemporaryDir dir;
  QProcess service;
  QString root;  // http://127.0.0.1:<port>
  std::unique_ptr<app::Preferences> preferences = app::Preferences::inMemory();
  std::unique_ptr<app::ApiClient> api;
  std::unique_ptr<app::DictationService> cleanup;
};

void post(const QString& url, const QByteArray& json) {
  QNetworkAccessManager network;
  QNetworkRequest request{QUrl(url)};
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  QNetworkReply* reply = network.post(request, json);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  reply->deleteLater();
}

World& world() {
  static World* made = [] {
    auto* w = new World;
    app::Preferences::setShared(w->preferences.get());
    w->service.setProgram(QStringLiteral("/usr/bin/python3"));
    w->service.setArguments({QStringLiteral(VANTREL_SOURCE_DIR "/tests/fake_service/server.py"), QStringLiteral("--port"),
                             QStringLiteral("0"), QStringLiteral("--seed"), QStringLiteral("demo"),
                             QStringLiteral("--exit-on-stdin-eof"), QStringLiteral("--log-level"), QStringLiteral("WARNING")});
    w->service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    w->service.start();
    if (!w->service.waitForReadyRead(20000)) std::abort();
    const QByteArray line = w->service.readLine().trimmed();
    w->root = QStringLiteral("http://127.0.0.1:%1").arg(line.mid(line.indexOf("port=") + 5).toInt());
    qputenv("AUTH_BASE_URL_V2", (w->root + QStringLiteral("/v2")).toUtf8());
    qputenv("DEV_VANTREL_TOKEN", "demo-token");
    qputenv("REMOTE_CONFIG_URL", (w->root + QStringLiteral("/none.json")).toUtf8());
    QCoro::waitFor(app::Config::initialize());
    w->api = std::make_unique<app::ApiClient>();
    QCoro::waitFor(w->api->initializeToken());
    w->cleanup = std::make_unique<app::DictationService>(*w->api);
    post(w->root + QStringLiteral("/__control/dictations/answer"),
         QStringLiteral(R"({"delay_ms": %1})").arg(kServiceDelayMs).toUtf8());
    return w;
  }();
  return *made;
}

void runUntil(const std::function<bool()>& done) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  if (!done()) std::abort();
}

void BM_ReleaseToPaste(benchmark::State& state) {
  World& w = world();
  engine::BinaryMessenger messenger;
  recordingtest::FakeRecordingRunner runner{messenger};
  recordingtest::ScriptedPermissions permissions;
  recordingtest::ScriptedDictationRecorder microphone;
  microphone.recording = QByteArray(44 + 3 * 88200, '\x01');  // 3 s of 44.1 kHz mono
  recordingtest::SilentRecordingSounds silence;
  app::SettingsProvider settings;
  app::DictationProvider::Services s = recordingtest::dictationServices(&messenger.app(), &permissions, &microphone);
  s.rest = w.api.get();
  s.dictation = w.cleanup.get();
  s.settings = &settings;
  s.copyToClipboard = [](QString) -> QCoro::Task<> { co_return; };
  s.temporaryDirectory = w.dir.path();
  app::DictationProvider dictation(std::move(s));
  double beyond = 0;
  for (auto _ : state) {
    state.PauseTiming();
    QCoro::waitFor(dictation.activateDictationMode(true));
    runUntil([&] { return dictation.isListening(); });
    const int pastes = runner.count(QStringLiteral("globalPaste"));
    state.ResumeTiming();
    QElapsedTimer release;
    release.start();
    auto stop = dictation.stopListening();
    runUntil([&] { return runner.count(QStringLiteral("globalPaste")) > pastes; });
    const qint64 ms = release.elapsed();
    state.PauseTiming();
    beyond = std::max(beyond, double(ms - kServiceDelayMs - kPasteWaitMs));
    runUntil([&] { return stop.isReady(); });
    state.ResumeTiming();
  }
  state.counters["worst_ms_beyond_service_and_wait"] = beyond;
}
BENCHMARK(BM_ReleaseToPaste)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
