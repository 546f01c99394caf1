// The rich copy of a template result with 10 screenshot markers against the
// fake service on loopback: ten frame addresses and ten downloads for the
// embedded images, one pair more for the first frame's PNG, the Markdown to
// HTML, the HTML to plain text and the clipboard write. Target: under 2 s.
#include "config.h"
#include "features/templates/ResultCopy.h"
#include "features/templates/TemplateResultText.h"
#include "services/ApiClient.h"
#include "services/FileSystemService.h"
#include "services/Preferences.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QProcess>

namespace {

constexpr const char* kFile = "file_a1c4e8f0";

struct World {
  QProcess service;
  QString root;
  std::unique_ptr<app::Preferences> preferences = app::Preferences::inMemory();
  std::unique_ptr<app::ApiClient> api;
};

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
    return w;
  }();
  return *made;
}

QString resultWithMarkers(int count) {
  QString text = QStringLiteral("# Walkthrough\n\nThe steps of the session, each with its frame.\n\n");
  for (int i = 0; i < count; ++i) {
    text += QStringLiteral("## Step %1\n\nWhat happened here, as said at [→](%2) and shown below.\n\n[SCREENSHOT](%2)\n\n")
                .arg(i + 1)
                .arg(30 + i * 45);
  }
  return text;
}

void BM_CopyTenMarkers(benchmark::State& state) {
  World& w = world();
  const app::ResultCopy copy(app::FileSystemService(w.api.get()), [] { return std::optional<QString>(kFile); });
  const QString processed = app::TemplateResultText::processedText(resultWithMarkers(10), false, false);
  double worst = 0;
  for (auto _ : state) {
    QElapsedTimer t;
    t.start();
    QCoro::waitFor(copy.copyFormattedText(processed, false));
    worst = std::max(worst, double(t.elapsed()));
    state.PauseTiming();
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasFormat("image/png") || !QString::fromUtf8(data->data("text/html")).contains("Screenshot at 7m 15s")) {
      state.SkipWithError("the copy did not embed every frame");
      break;
    }
    state.ResumeTiming();
  }
  state.counters["worst_ms"] = worst;
  state.counters["target_ms"] = 2000;
}
BENCHMARK(BM_CopyTenMarkers)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
