// The rich copy of a template result with 10 screenshot markers against the
// fake service on loopback: ten frame addresses and ten downloads for the
// embedded images, one pair more for the first frame's PNG, the Markdown to
// HTML, the HTML to plain text and the clipboard write. Target: under 2 s.
#include "OffscreenBench.h"
#include "BenchFakeService.h"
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
    w->root = bench::startFakeService(w->service, QStringLiteral("demo"));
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

int main(int argc, char** argv) { return offscreenbench::run(argc, argv); }
