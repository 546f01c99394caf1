// Multipart upload throughput on loopback against the fake service, beside
// one `curl -T` of the same bytes to the same route of the same service in
// the same run (a part URL, so both bodies meet the same handler), and the
// client's peak resident memory while the parts are in flight (the parts
// stream from disk, so the peak should stay well below 3 parts of 5 MiB).
// The service is tests/fake_service/server.py, started here. The aborts that
// clear each run's parts away are cleanup, outside the timings.
#include "BenchFakeService.h"
#include "BenchProcStats.h"
#include "config.h"
#include "services/ApiClient.h"
#include "services/MultipartUploadService.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <vector>

namespace {

using bench::loadAverage;
using bench::resetPeak;
using bench::statusKb;

constexpr qint64 kFileBytes = 256LL * 1024 * 1024;

struct World {
  QTemporaryDir dir;
  QString file;
  QProcess service;
  QString root;  // http://127.0.0.1:<port>
  std::unique_ptr<app::ApiClient> api;
  std::unique_ptr<app::MultipartUploadService> uploads;
};

World& world() {
  static World* made = [] {
    auto* w = new World;
    w->file = w->dir.filePath(QStringLiteral("recording.mp4"));
    QFile f(w->file);
    if (!f.open(QIODevice::WriteOnly)) std::abort();
    QByteArray block(1 << 20, Qt::Uninitialized);
    QRandomGenerator random(9);
    for (qint64 left = kFileBytes; left > 0; left -= block.size()) {
      random.fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
      f.write(block);
    }
    f.close();
    w->root = bench::startFakeService(w->service);
    w->api = std::make_unique<app::ApiClient>();
    QCoro::waitFor(w->api->initializeToken());
    w->uploads = std::make_unique<app::MultipartUploadService>(app::MultipartUploadConfig{}, *w->api);
    return w;
  }();
  return *made;
}

const QString kTeam = QStringLiteral("team_4b81d0e2");
const QString kFolder = QStringLiteral("recents");

QCoro::Task<app::MultipartUploadSession> openUpload(World& w) {
  auto init = w.uploads->initializeUpload(w.file, QStringLiteral("bench"), QStringLiteral("video/mp4"), kTeam, kFolder,
                                          QString());
  co_return co_await init;
}

// The upload timed from its init; `elapsedNs` ends before the cleanup abort.
// CPU time of every thread of this process (the UI thread and Qt's network threads; not the service's).
double processCpuSeconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

QCoro::Task<bool> multipart(World& w, bool finalize, qint64& elapsedNs) {
  QElapsedTimer timer;
  timer.start();
  auto open = openUpload(w);
  app::MultipartUploadSession session = co_await open;
  auto parts = w.uploads->uploadChunksParallel(session.chunks, {}, session);
  const QList<app::ChunkInfo> uploaded = co_await parts;
  session = session.copyWith(uploaded);
  if (!finalize) {
    elapsedNs = timer.nsecsElapsed();
    auto abort = w.uploads->abortMultipartUpload(session);
    co_await abort;
    co_return true;
  }
  auto done = w.uploads->finalizeUpload(session, session.fileName);
  const QJsonObject answer = co_await done;
  elapsedNs = timer.nsecsElapsed();
  co_return answer.value(QStringLiteral("success")).toBool();
}

void runMultipart(benchmark::State& state, bool finalize) {
  World& w = world();
  state.counters["load1"] = loadAverage();
  qint64 peakKb = 0;
  double cpuSeconds = 0;
  for (auto _ : state) {
    const qint64 before = statusKb("VmRSS:");
    resetPeak();
    qint64 elapsedNs = 0;
    const double cpuBefore = processCpuSeconds();
    if (!QCoro::waitFor(multipart(w, finalize, elapsedNs))) state.SkipWithError("upload failed");
    cpuSeconds += processCpuSeconds() - cpuBefore;
    state.SetIterationTime(double(elapsedNs) / 1e9);
    peakKb = std::max(peakKb, statusKb("VmHWM:") - before);
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
  state.counters["peak_rss_growth_MiB"] = double(peakKb) / 1024.0;
  state.counters["client_cpu_s_per_upload"] = cpuSeconds / double(state.iterations());
}

void BM_MultipartParts(benchmark::State& state) { runMultipart(state, false); }
// With finalize: its fixed 500 ms settle and the service joining the parts.
void BM_MultipartWithFinalize(benchmark::State& state) { runMultipart(state, true); }

// One `curl -T` of the same file to a part URL of an upload on the same
// service; its time in ns, or -1 when curl failed.
qint64 curlOnce(World& w) {
  const app::MultipartUploadSession session = QCoro::waitFor(openUpload(w));
  const QString path = QStringLiteral("/files/upload/multipart/url/%1/%2/%3/%4/1")
                           .arg(kTeam, kFolder, session.fileId, session.uploadId);
  const app::ApiResponse granted =
      QCoro::waitFor(w.api->put(path, QJsonObject{{QStringLiteral("contentType"), session.contentType}}));
  const QString url = granted.data.toObject()[QStringLiteral("data")][QStringLiteral("uploadUrl")].toString();
  QProcess curl;
  QElapsedTimer timer;
  timer.start();
  curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-f"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                                      QStringLiteral("-T"), w.file, url});
  const bool ok = curl.waitForFinished(120000) && curl.exitCode() == 0;
  const qint64 elapsed = timer.nsecsElapsed();
  QCoro::waitFor(w.uploads->abortMultipartUpload(session));
  return ok ? elapsed : -1;
}

void BM_CurlPartPut(benchmark::State& state) {
  World& w = world();
  state.counters["load1"] = loadAverage();
  for (auto _ : state) {
    const qint64 elapsed = curlOnce(w);
    if (elapsed < 0) state.SkipWithError("curl failed");
    state.SetIterationTime(double(std::max<qint64>(elapsed, 0)) / 1e9);
  }
  state.SetBytesProcessed(state.iterations() * kFileBytes);
}

// Each iteration one curl PUT and then the parts of one upload, back to back,
// so both meet the same load of the machine; the median of the per-pair
// throughput ratios (parts / curl) is the figure to read beside other work.
void BM_PartsBesideCurlPaired(benchmark::State& state) {
  World& w = world();
  state.counters["load1"] = loadAverage();
  std::vector<double> ratios;
  for (auto _ : state) {
    const qint64 curlNs = curlOnce(w);
    qint64 partsNs = 0;
    if (curlNs < 0 || !QCoro::waitFor(multipart(w, false, partsNs))) state.SkipWithError("upload failed");
    state.SetIterationTime(double(partsNs) / 1e9);
    if (partsNs > 0) ratios.push_back(double(curlNs) / double(partsNs));
  }
  std::sort(ratios.begin(), ratios.end());
  state.SetBytesProcessed(state.iterations() * kFileBytes);
  if (!ratios.empty()) {
    state.counters["median_ratio_to_curl"] = ratios[ratios.size() / 2];
    state.counters["min_ratio_to_curl"] = ratios.front();
  }
  state.counters["load1_end"] = loadAverage();
}

BENCHMARK(BM_CurlPartPut)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultipartParts)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MultipartWithFinalize)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PartsBesideCurlPaired)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
