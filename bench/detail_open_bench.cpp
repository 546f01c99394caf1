// Opening a 2-hour recording (1,500 segments, 20,000 words): SelectedVideoProvider::getFile against
// the fake service on loopback, while a 1 ms timer on the UI thread marks
// every turn of its event loop. The figure is the longest gap between two
// turns from the request to the holder's record (target: under 16 ms), with
// the whole fetch's time and the UI thread's CPU time in it beside it, and the
// longest step in the thread's own CPU time (what load does not stretch). `uptime`'s load is printed (load1).
#include "BenchFakeService.h"
#include "BenchProcStats.h"
#include "OffscreenBench.h"
#include "TwoHourDetails.h"

#include "features/selected_video/SelectedVideoProvider.h"
#include "services/ApiClient.h"

#include <QCoroNetworkReply>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr const char* kFile = "file_a1c4e8f0";

struct World {
  QProcess service;
  QString root;
  std::unique_ptr<app::ApiClient> api;
};

World& world() {
  static World* made = [] {
    auto* w = new World;
    w->root = bench::startFakeService(w->service, QStringLiteral("demo"));
    w->api = std::make_unique<app::ApiClient>();
    QCoro::waitFor(w->api->initializeToken());
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(w->root + QStringLiteral("/__control/details/") + QLatin1String(kFile)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    const QByteArray body = QJsonDocument(QJsonObject{{"transcript", benchdetails::twoHourDetails().value(QStringLiteral("transcript"))}}).toJson(QJsonDocument::Compact);
    std::unique_ptr<QNetworkReply> reply(network.put(request, body));
    QCoro::waitFor(qCoro(reply.get()).waitForFinished());
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) std::abort();
    return w;
  }();
  return *made;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0.0 : values[values.size() / 2];
}

void BM_OpenTwoHourRecording(benchmark::State& state) {
  World& w = world();
  state.counters["load1"] = bench::loadAverage();
  std::vector<double> holds;
  std::vector<double> uiCpu;
  std::vector<double> steps;
  for (auto _ : state) {
    app::SelectedVideoProvider provider(w.api.get());
    QElapsedTimer clock;
    qint64 lastTurnNs = 0;
    qint64 longestNs = 0;
    // CPU time of the thread between two turns: the step's own cost, which
    // preemption on a loaded machine does not inflate.
    double lastTurnCpuMs = 0;
    double longestStepCpuMs = 0;
    QTimer turn;
    turn.setTimerType(Qt::PreciseTimer);
    QObject::connect(&turn, &QTimer::timeout, [&] {
      const qint64 now = clock.nsecsElapsed();
      longestNs = std::max(longestNs, now - lastTurnNs);
      lastTurnNs = now;
      const double cpu = offscreenbench::threadCpuMs();
      longestStepCpuMs = std::max(longestStepCpuMs, cpu - lastTurnCpuMs);
      lastTurnCpuMs = cpu;
    });
    const double cpuBefore = offscreenbench::threadCpuMs();
    lastTurnCpuMs = cpuBefore;
    clock.start();
    turn.start(1);
    QCoro::waitFor(provider.getFile(QString::fromLatin1(kFile)));
    const double cpuAfter = offscreenbench::threadCpuMs();
    uiCpu.push_back(cpuAfter - cpuBefore);
    longestStepCpuMs = std::max(longestStepCpuMs, cpuAfter - lastTurnCpuMs);
    steps.push_back(longestStepCpuMs);
    const qint64 whole = clock.nsecsElapsed();
    longestNs = std::max(longestNs, whole - lastTurnNs);
    turn.stop();
    if (provider.transcript().words.size() != 20000) state.SkipWithError("the details did not load");
    state.SetIterationTime(double(whole) / 1e9);
    holds.push_back(double(longestNs) / 1e6);
  }
  state.counters["longest_ui_hold_ms_median"] = median(holds);
  state.counters["ui_thread_cpu_ms_median"] = median(uiCpu);
  state.counters["longest_ui_step_cpu_ms_median"] = median(steps);
  state.counters["longest_ui_step_cpu_ms_max"] = steps.empty() ? 0.0 : *std::max_element(steps.begin(), steps.end());
  state.counters["longest_ui_hold_ms_max"] = holds.empty() ? 0.0 : *std::max_element(holds.begin(), holds.end());
}
BENCHMARK(BM_OpenTwoHourRecording)->UseManualTime()->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return offscreenbench::run(argc, argv); }
