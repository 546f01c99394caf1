// Saving a shared recording: a 500 MB download through MediaDownload from
// the fake service on loopback, beside one `curl -o` of the same URL in the
// same run (median of paired throughput ratios; target at least 0.95), with
// the client's peak resident growth while it runs (the bytes go straight to
// disk: it should stay near the reply's read buffer, whatever the size: one
// run each at 50 MB and 2 GB); the
// UI thread's own CPU time as a share of the download's (target under 5 %)
// and how often it was woken (about once a frame);
// the share sheet's cancel to its "Download cancelled" toast (target under
// 100 ms); and one read of a 5 MB shared-recording answer the way the
// shared screen reads it (target under 100 ms). The service is
// tests/fake_service/server.py, started here; `uptime`'s load is printed
// beside every figure (load1).
#include "IdleApiClient.h"
#include "BenchFakeService.h"
#include "BenchProcStats.h"
#include "OffscreenBench.h"

#include "features/selected_video/SelectedVideoProvider.h"
#include "features/sharing/MediaDownload.h"
#include "features/sharing/ShareActionRow.h"
#include "features/sharing/ShareBottomSheet.h"
#include "features/sharing/SharedContentRules.h"
#include "services/ApiClient.h"
#include "services/UrlLauncher.h"
#include "services/models/File.h"
#include "services/models/PostProcess.h"
#include "services/models/Transcript.h"
#include "widgets/CustomToast.h"
#include "widgets/DialogRoute.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QWidget>

#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

constexpr qint64 kDownloadBytes = 500LL * 1000 * 1000;
constexpr qint64 kAnswerBytes = 5LL * 1000 * 1000;

// The link dialog's browser: the figures never open it.
struct NoBrowser : app::UrlLauncher {
  bool openUrl(const QUrl&) override { return false; }
};

struct World {
  NoBrowser browser;
  QTemporaryDir dir;
  QProcess service;
  QString root;  // http://127.0.0.1:<port>
  std::unique_ptr<app::ApiClient> api;
  QWidget window;
};

World& world() {
  static World* made = [] {
    auto* w = new World;
    w->root = bench::startFakeService(w->service, QStringLiteral("demo"));
    w->api = std::make_unique<app::ApiClient>();
    QCoro::waitFor(w->api->initializeToken());
    w->window.resize(900, 700);
    w->window.show();
    // The window's first show and paint, out of the first download's figures.
    QElapsedTimer shown;
    shown.start();
    while (shown.elapsed() < 300) QApplication::processEvents(QEventLoop::AllEvents, 10);
    return w;
  }();
  return *made;
}

QString downloadUrl(qint64 bytes, int pauseMs = 0) {
  QString url = world().root + QStringLiteral("/__download/recording.mp4?size=%1").arg(bytes);
  if (pauseMs > 0) url += QStringLiteral("&chunk_ms=%1").arg(pauseMs);
  return url;
}

// CPU time (user and system) of this process, or of its ended children, in ms.
double cpuMs(int who) {
  rusage usage{};
  getrusage(who, &usage);
  const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

double curlCpuMs = 0;      // of the last curl
double downloadCpuMs = 0;  // of the last MediaDownload, every thread of this process

// One `curl -o` of the URL into a file; its time in ns, or -1 when curl failed.
qint64 curlOnce(const QString& url, const QString& path) {
  const double cpuBefore = cpuMs(RUSAGE_CHILDREN);
  QProcess curl;
  QElapsedTimer timer;
  timer.start();
  curl.start(QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("-f"), QStringLiteral("-o"), path, url});
  const bool ok = curl.waitForFinished(300000) && curl.exitCode() == 0;
  const qint64 elapsed = timer.nsecsElapsed();
  curlCpuMs = cpuMs(RUSAGE_CHILDREN) - cpuBefore;
  QFile::remove(path);
  return ok ? elapsed : -1;
}

struct Download {
  qint64 ns = -1;
  qint64 peakGrowthKb = 0;
  double uiBusyShare = 0;  // the UI thread's CPU time over the download's wall time
  long uiWakes = 0;        // times the UI thread slept and was woken meanwhile
};

long uiThreadSleeps() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw;
}

// One MediaDownload of the URL into a file; -1 ns when it did not save.
Download downloadOnce(const QString& url, const QString& path, qint64 bytes = kDownloadBytes) {
  Download out;
  const qint64 before = bench::statusKb("VmRSS:");
  bench::resetPeak();
  auto* download = new app::MediaDownload(QUrl(url), path);
  const double cpuBefore = cpuMs(RUSAGE_SELF);
  const double uiBefore = offscreenbench::threadCpuMs();
  const long sleepsBefore = uiThreadSleeps();
  QElapsedTimer timer;
  timer.start();
  const app::MediaDownload::Result result = QCoro::waitFor(download->run());
  const qint64 elapsed = timer.nsecsElapsed();
  downloadCpuMs = cpuMs(RUSAGE_SELF) - cpuBefore;
  out.uiBusyShare = (offscreenbench::threadCpuMs() - uiBefore) / (double(elapsed) / 1e6);
  out.uiWakes = uiThreadSleeps() - sleepsBefore;
  out.peakGrowthKb = std::max<qint64>(0, bench::statusKb("VmHWM:") - before);
  delete download;
  const bool whole = QFile(path).size() == bytes;
  QFile::remove(path);
  if (result.outcome == app::MediaDownload::Outcome::saved && whole) out.ns = elapsed;
  return out;
}

void BM_CurlDownload(benchmark::State& state) {
  World& w = world();
  state.counters["load1"] = bench::loadAverage();
  for (auto _ : state) {
    const qint64 ns = curlOnce(downloadUrl(kDownloadBytes), w.dir.filePath(QStringLiteral("curl.mp4")));
    if (ns < 0) state.SkipWithError("curl failed");
    state.SetIterationTime(double(std::max<qint64>(ns, 0)) / 1e9);
  }
  state.SetBytesProcessed(state.iterations() * kDownloadBytes);
  state.counters["cpu_ms_last"] = curlCpuMs;
}

void BM_MediaDownload(benchmark::State& state) {
  World& w = world();
  state.counters["load1"] = bench::loadAverage();
  qint64 peakKb = 0;
  double uiBusy = 0;
  long wakes = 0;
  for (auto _ : state) {
    const Download d = downloadOnce(downloadUrl(kDownloadBytes), w.dir.filePath(QStringLiteral("app.mp4")));
    if (d.ns < 0) state.SkipWithError("download failed");
    peakKb = std::max(peakKb, d.peakGrowthKb);
    uiBusy = std::max(uiBusy, d.uiBusyShare);
    wakes = std::max(wakes, d.uiWakes);
    state.SetIterationTime(double(std::max<qint64>(d.ns, 0)) / 1e9);
  }
  state.SetBytesProcessed(state.iterations() * kDownloadBytes);
  state.counters["peak_rss_growth_MiB"] = double(peakKb) / 1024.0;
  state.counters["peak_rss_MiB"] = double(bench::statusKb("VmHWM:")) / 1024.0;
  state.counters["cpu_ms_last"] = downloadCpuMs;
  state.counters["ui_thread_busy_pct_max"] = uiBusy * 100.0;
  state.counters["ui_thread_wakes_max"] = double(wakes);
}

// The peak resident growth of one download of 50 MB and one of 2 GB (the
// fake service serves at most 2 GiB): the bytes go to the disk, so both
// should stay near the read buffer's size.
void BM_MediaDownloadMemoryBySize(benchmark::State& state) {
  World& w = world();
  state.counters["load1"] = bench::loadAverage();
  const qint64 bytes = state.range(0) * 1000 * 1000;
  qint64 peakKb = 0;
  for (auto _ : state) {
    const Download d = downloadOnce(downloadUrl(bytes), w.dir.filePath(QStringLiteral("app.mp4")), bytes);
    if (d.ns < 0) state.SkipWithError("download failed");
    peakKb = std::max(peakKb, d.peakGrowthKb);
    state.SetIterationTime(double(std::max<qint64>(d.ns, 0)) / 1e9);
  }
  state.SetBytesProcessed(state.iterations() * bytes);
  state.counters["peak_rss_growth_MiB"] = double(peakKb) / 1024.0;
}

// A small file where the next download goes (both tools then replace it).
void placeOldFile(const QString& path) {
  QFile old(path);
  if (old.open(QIODevice::WriteOnly)) old.write("an older copy");
}

// Each iteration one curl and one MediaDownload, back to back, so both meet
// the same load, in turns first (the second of a pair writes while the
// disk still takes the first one's pages); the median of the per-pair
// ratios (app / curl throughput) is the figure to read beside other work.
// Arg 0: both save a new file; arg 1: both replace a file in the path,
// which MediaDownload flushes to the disk before it reports it saved (curl
// does not).
void BM_DownloadBesideCurlPaired(benchmark::State& state) {
  World& w = world();
  state.counters["load1"] = bench::loadAverage();
  const bool replacing = state.range(0) == 1;
  std::vector<double> ratios;
  std::vector<double> uiBusy;
  std::vector<long> uiWakes;
  bool curlFirst = true;
  for (auto _ : state) {
    const auto curl = [&] {
      const QString path = w.dir.filePath(QStringLiteral("curl.mp4"));
      if (replacing) placeOldFile(path);
      return curlOnce(downloadUrl(kDownloadBytes), path);
    };
    const auto app = [&] {
      const QString path = w.dir.filePath(QStringLiteral("app.mp4"));
      if (replacing) placeOldFile(path);
      return downloadOnce(downloadUrl(kDownloadBytes), path);
    };
    qint64 curlNs = -1;
    Download d;
    if (curlFirst) {
      curlNs = curl();
      d = app();
    } else {
      d = app();
      curlNs = curl();
    }
    const bool curlWentFirst = curlFirst;
    curlFirst = !curlFirst;
    if (curlNs < 0 || d.ns < 0) state.SkipWithError("a download failed");
    state.SetIterationTime(double(std::max<qint64>(d.ns, 0)) / 1e9);
    if (d.ns > 0) ratios.push_back(double(curlNs) / double(d.ns));
    if (qEnvironmentVariableIntValue("VANTREL_BENCH_PAIRS") == 1) {
      std::printf("pair %s first: curl %.0f ms, app %.0f ms\n", curlWentFirst ? "curl" : "app", double(curlNs) / 1e6,
                  double(d.ns) / 1e6);
    }
    uiBusy.push_back(d.uiBusyShare * 100.0);
    uiWakes.push_back(d.uiWakes);
  }
  std::sort(uiWakes.begin(), uiWakes.end());
  if (!uiWakes.empty()) state.counters["ui_thread_wakes_median"] = double(uiWakes[uiWakes.size() / 2]);
  std::sort(uiBusy.begin(), uiBusy.end());
  if (!uiBusy.empty()) state.counters["ui_thread_busy_pct_median"] = uiBusy[uiBusy.size() / 2];
  std::sort(ratios.begin(), ratios.end());
  state.SetBytesProcessed(state.iterations() * kDownloadBytes);
  if (!ratios.empty()) {
    state.counters["median_ratio_to_curl"] = ratios[ratios.size() / 2];
    state.counters["min_ratio_to_curl"] = ratios.front();
  }
  state.counters["load1_end"] = bench::loadAverage();
}

void tap(QWidget* row) {
  const QPointF at(20, row->height() / 2.0);
  QMouseEvent press(QEvent::MouseButtonPress, at, row->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(row, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, row->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(row, &release);
}

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > timeoutMs) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

int toastsSaying(QWidget& window, const QString& text) {
  int n = 0;
  for (auto* toast : window.findChildren<app::CustomToast*>()) n += toast->content().message == text ? 1 : 0;
  return n;
}

// The share sheet's Download tapped again while a slow download runs: the
// time from that tap to the "Download cancelled" toast.
void BM_CancelToToast(benchmark::State& state) {
  World& w = world();
  state.counters["load1"] = bench::loadAverage();
  app::SelectedVideoProvider provider(w.api.get());
  app::File file;
  file.id = QStringLiteral("file_a1c4e8f0");
  file.name = QStringLiteral("Weekly sync");
  file.url = downloadUrl(64LL << 20, 50);
  provider.setFile(file);
  std::vector<double> ms;
  int n = 0;
  for (auto _ : state) {
    const QString path = w.dir.filePath(QStringLiteral("cancel-%1.mp4").arg(n++));
    app::ShareBottomSheet::Services services{.api = *w.api, .launcher = w.browser};
    services.askSavePath = [path](QWidget*, const QString&, const QString&) { return path; };
    app::DialogRoute* route = app::ShareBottomSheet::open(&w.window, file.id, provider, services);
    auto* sheet = w.window.findChild<app::ShareBottomSheet*>();
    if (!sheet || !waitFor([&] { return !sheet->isGeneratingLink(); }, 10000)) {
      state.SkipWithError("the sheet did not open");
      break;
    }
    tap(sheet->downloadRow());
    if (!waitFor([&] { return sheet->downloadProgress() > 0; }, 10000)) {
      state.SkipWithError("the download did not start");
      break;
    }
    const QString cancelled = QStringLiteral("Download cancelled");
    const int before = toastsSaying(w.window, cancelled);
    QElapsedTimer timer;
    timer.start();
    tap(sheet->downloadRow());
    const bool shown = waitFor([&] { return toastsSaying(w.window, cancelled) > before; }, 5000);
    const qint64 elapsed = timer.nsecsElapsed();
    if (!shown) state.SkipWithError("no toast");
    state.SetIterationTime(double(elapsed) / 1e9);
    ms.push_back(double(elapsed) / 1e6);
    route->close();
    QApplication::processEvents();
  }
  std::sort(ms.begin(), ms.end());
  if (!ms.empty()) {
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
  }
}

// A shared-recording answer of about 5 MB: the transcript's segments make the bulk.
QByteArray sharedAnswer() {
  QJsonArray segments;
  QByteArray size;
  for (int i = 0; size.size() < kAnswerBytes; ++i) {
    segments.append(QJsonObject{{"id", i},
                                {"start", i * 3.5},
                                {"end", i * 3.5 + 3.2},
                                {"speaker", QStringLiteral("S%1").arg(i % 4)},
                                {"text", QStringLiteral("Segment %1 of the weekly sync, where the team talks through "
                                                        "uploads, retries and what ships next.")
                                             .arg(i)}});
    if (i % 2000 == 0) size = QJsonDocument(QJsonObject{{"s", segments}}).toJson(QJsonDocument::Compact);
  }
  const QJsonObject file{{"_id", "file_a1c4e8f0"}, {"name", "Weekly sync"}, {"url", "https://cdn.test/a.mp4"},
                         {"thumbUrl", "https://cdn.test/a.jpg"}, {"teamId", "team_4b81d0e2"}};
  const QJsonObject prompts{{"prompts", QJsonArray{QJsonObject{{"title", "Decisions"}, {"prompt", "What was decided?"}}}}};
  const QJsonObject post{{"systemPromptResponses",
                          QJsonObject{{"SUMMARY_AND_PROMPTS",
                                       QJsonObject{{"responseText", QString::fromUtf8(QJsonDocument(prompts).toJson())}}}}},
                         {"userPromptResponses", QJsonObject{}}};
  const QJsonObject data{{"file", file},
                         {"transcript", QJsonObject{{"compact_segments", segments}}},
                         {"postProcess", post},
                         {"chat", QJsonObject{{"sessionId", "chs_1"}, {"conversation", QJsonArray{}}}}};
  return QJsonDocument(QJsonObject{{"success", true}, {"data", data}}).toJson(QJsonDocument::Compact);
}

// What the screen does with one good answer: decode it, read the file, the
// transcript and the outputs into its holder, and the chat's inputs, once.
void BM_SharedAnswerReadOnce(benchmark::State& state) {
  const QByteArray body = sharedAnswer();
  state.counters["answer_MB"] = double(body.size()) / 1e6;
  state.counters["load1"] = bench::loadAverage();
  testsupport::IdleApiClient client;
  for (auto _ : state) {
    app::SelectedVideoProvider holder{&client};
    const QJsonObject data = QJsonDocument::fromJson(body).object().value("data").toObject();
    const QJsonObject file = data.value("file").toObject();
    holder.setSharedContentData(app::File::fromJson(file), app::PostProcess::fromJson(data.value("postProcess").toObject()),
                                app::Transcript::fromJson(data.value("transcript").toObject()));
    auto inputs = app::SharedContentRules::chatInputs(data);
    benchmark::DoNotOptimize(inputs);
    benchmark::DoNotOptimize(holder.transcript().compactSegments.size());
  }
  state.SetBytesProcessed(state.iterations() * body.size());
}

BENCHMARK(BM_CurlDownload)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MediaDownload)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MediaDownloadMemoryBySize)->Arg(50)->Arg(2000)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DownloadBesideCurlPaired)->Arg(0)->Arg(1)->UseManualTime()->Iterations(8)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CancelToToast)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SharedAnswerReadOnce)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
