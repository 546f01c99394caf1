// Reading the details of a 2-hour recording on the UI thread: 1,500 segments
// and 20,000 words, grown from the record fixture so the shapes stay the
// service's. Target: GetFileResponse::fromJson under 50 ms.
//
// The detail screen's work for one notification of the open recording
// while a template result streams (20 updates a second) over a transcript of
// 5,000 segments, offscreen. Target: median under 2 ms, no widget created.
//
// The detail screen with its real player area on a 3-hour recording (5,000
// segments, 40,000 words) while it plays: one position tick of the video
// controller (10 a second) with the transcript page shown and scrolled.
// Target: UI-thread time per tick under 0.5 ms median and 2 ms p99, no
// widget created or deleted by a tick.
//
// Closing the detail screen while its real player (Qt's, on the back end Qt
// picks) plays a local 10 s MP4, fifty times: the UI thread's longest block
// from the close until the player is gone (the longest single turn of the
// event loop over the next 1.5 s, the close's own included), how many closes
// blocked over 250 ms, the close's own turn apart, and the resident memory
// after the 20th and the 50th close, also once malloc_trim gave back what the
// allocator kept free (the back end's threads leave free arenas behind).
// Targets: a median block under 50 ms, and memory flat from the 20th close
// on. `uptime`'s load is printed (load1).
//
// Large recordings: speaker names put into chapters with 10,000 speakers,
// and the chip bar of 10,000 template outputs. Target: each under 50 ms.
#include "IdleApiClient.h"
#include "BenchClip.h"
#include "BenchProcStats.h"
#include "OffscreenBench.h"
#include "features/detail/ChipBar.h"
#include "features/detail/PlayerManagerAdapter.h"
#include "features/detail/ChipButton.h"
#include "features/detail/DetailScreenSlots.h"
#include "widgets/detail_kit/ScrollController.h"
#include "features/detail/SelectedVideoScreen.h"
#include "features/transcript/SpeakerNames.h"
#include "features/detail/TranscriptSectionWidget.h"
#include "features/player/MediaPlayerFactory.h"
#include "features/player/QtMediaPlayerFactory.h"
#include "features/transcript/TranscriptSection.h"
#include "features/library/LibraryProvider.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/ai_text/FileSharer.h"
#include "services/ApiClient.h"
#include "services/Preferences.h"
#include "services/UrlLauncher.h"
#include "services/models/GetFileResponse.h"
#include "TestPaths.h"
#include "TwoHourDetails.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <malloc.h>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <vector>

namespace {

void BM_TwoHourDetailsFromJson(benchmark::State& state) {
  const QJsonObject data = benchdetails::twoHourDetails();
  for (auto _ : state) {
    const auto details = app::GetFileResponse::fromJson(data);
    benchmark::DoNotOptimize(details.transcript->words.size());
  }
}
BENCHMARK(BM_TwoHourDetailsFromJson)->Unit(benchmark::kMillisecond);

// With the parse of the answer's text, as the REST client does it first.
void BM_TwoHourDetailsFromText(benchmark::State& state) {
  const QByteArray text = QJsonDocument(benchdetails::twoHourDetails()).toJson(QJsonDocument::Compact);
  for (auto _ : state) {
    const auto details = app::GetFileResponse::fromJson(QJsonDocument::fromJson(text).object());
    benchmark::DoNotOptimize(details.transcript->words.size());
  }
}
BENCHMARK(BM_TwoHourDetailsFromText)->Unit(benchmark::kMillisecond);

struct NoBrowser : app::UrlLauncher {
  bool openUrl(const QUrl&) override { return false; }
};

struct NoSharer : app::FileSharer {
  QCoro::Task<std::optional<QString>> share(QString, std::optional<QRect>, QString) override { co_return std::nullopt; }
};

// The chat column, empty: the figures are the screen's own.
class PlainChat : public app::DetailChat {
 public:
  using DetailChat::DetailChat;
  void setProps(const app::DetailChatProps&) override {}
};

// The detail screen of one recording in a shown window, on its own preferences.
struct BenchScreen {
  // With `initialFile` the screen starts from the record; without, it waits for the details.
  BenchScreen(const QString& name, bool initialFile) {
    app::Preferences::setShared(prefs.get());
    window.resize(1200, 800);
    file.id = "bench";
    file.name = name;
    file.url = "https://media.invalid/bench.mp4";
    file.thumbUrl = "https://media.invalid/bench.jpg";
    screen = new app::SelectedVideoScreen({file.id, initialFile ? std::optional(file) : std::nullopt, std::nullopt, true},
                                          {provider, library, parts(), *prefs, api}, &window);
    screen->resize(window.size());
    window.show();
  }
  ~BenchScreen() {
    delete screen;
    app::Preferences::setShared(nullptr);
  }
  std::unique_ptr<app::Preferences> prefs = app::Preferences::inMemory();
  app::DetailScreenSlots parts() {
    app::DetailScreenSlots parts = app::DetailScreenSlots::withPlayerAndPages({api, browser, sharer});
    parts.chat = [](QWidget* parent) -> app::DetailChat* { return new PlainChat(parent); };
    parts.shareSheet = [](QWidget*, const QString&) {};
    return parts;
  }
  // The pages' client, browser and save dialog: the figures use none of them.
  app::ApiClient api;
  NoBrowser browser;
  NoSharer sharer;
  app::SelectedVideoProvider provider{&api};
  app::LibraryProvider library{app::Preferences::shared(), &api};
  QWidget window;
  app::File file;
  app::SelectedVideoScreen* screen = nullptr;
};

void BM_DetailScreenPerStreamingNotification(benchmark::State& state) {
  // The queued start (reset and fetch) never runs: the loop below does not turn the event loop.
  BenchScreen bench(QStringLiteral("Two hours of planning"), true);
  app::SelectedVideoProvider& provider = bench.provider;
  app::SelectedVideoScreen* screen = bench.screen;
  const app::File& file = bench.file;
  app::Transcript transcript;
  for (int i = 0; i < 5000; ++i) {
    transcript.compactSegments.append(app::CompactSegment{i, QStringLiteral("segment text"), i * 1000, i * 1000 + 900, "S1", false});
  }
  provider.setSharedContentData(file, app::PostProcess(), transcript);
  provider.startTemplateProcessing("t1", "Action Items");
  QString text;
  provider.updateStreamingTemplateResponse("t1", text, "Action Items");
  const qsizetype widgetsBefore = screen->findChildren<QWidget*>().size();
  for (auto _ : state) {
    text += QStringLiteral("word ");
    provider.updateStreamingTemplateResponse("t1", text, "Action Items");
  }
  const qsizetype widgetsAfter = screen->findChildren<QWidget*>().size();
  state.counters["widgets_created"] = double(widgetsAfter - widgetsBefore);
}
BENCHMARK(BM_DetailScreenPerStreamingNotification)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A playing video whose position the loop moves.
class TickingController : public app::VideoController {
 public:
  using VideoController::VideoController;
  void initialize(InitDone done) override {
    value_.initialized = true;
    value_.playing = true;
    value_.durationMs = 3 * 3600 * 1000;
    value_.size = QSize(1920, 1080);
    value_.hasVideo = true;
    done(std::nullopt);
  }
  void play() override {}
  void pause() override {}
  void seekTo(qint64 positionMs, std::function<void()> done) override {
    value_.positionMs = positionMs;
    if (done) done();
  }
  void setVolume(double) override {}
  void setSpeed(double) override {}
  void tick(qint64 positionMs) {
    value_.positionMs = positionMs;
    emit changed();
  }
};

class TickingFactory : public app::MediaPlayerFactory {
 public:
  std::unique_ptr<app::VideoController> createVideoController(const QUrl&) override {
    auto c = std::make_unique<TickingController>();
    last = c.get();
    return c;
  }
  std::unique_ptr<app::AudioPlayer> createAudioPlayer() override { return real_.createAudioPlayer(); }
  std::unique_ptr<app::SoundLevelSource> createLevelSource() override { return real_.createLevelSource(); }
  QPointer<TickingController> last;

 private:
  app::QtMediaPlayerFactory real_;
};

void BM_DetailScreenPerPlaybackTick(benchmark::State& state) {
  TickingFactory factory;
  app::MediaPlayerFactory::setCurrent(&factory);
  BenchScreen bench(QStringLiteral("Three hours of planning"), false);
  app::SelectedVideoProvider& provider = bench.provider;
  app::SelectedVideoScreen* screen = bench.screen;
  const app::File& file = bench.file;
  // The screen's start runs; its fetch (nowhere to go) is dropped, and the
  // details arrive as the fetch would bring them: the player is prepared then.
  QCoreApplication::processEvents();
  provider.cleanupAll();
  app::Transcript transcript;
  const qint64 total = 3LL * 3600 * 1000;
  for (int i = 0; i < 5000; ++i) {
    const qint64 start = total * i / 5000;
    transcript.compactSegments.append(app::CompactSegment{
        i, QStringLiteral("Segment %1 where the team talks about the plan for the next quarter in some detail.").arg(i),
        start, start + total / 5000 - 200, QStringLiteral("S%1").arg(i % 4), false});
  }
  for (int i = 0; i < 40000; ++i) {
    const double at = double(total) / 1000.0 * i / 40000;
    transcript.words.append(app::Word{QStringLiteral("word%1").arg(i % 97), at, at + 0.2, std::nullopt, std::nullopt});
  }
  provider.setSharedContentData(file, app::PostProcess(), transcript);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  if (!factory.last) {
    state.SkipWithError("the player made no controller");
    app::MediaPlayerFactory::setCurrent(nullptr);
    return;
  }
  auto* pages = static_cast<app::TranscriptSectionWidget*>(screen->section());
  QScrollBar* bar = pages->transcript()->list()->verticalScrollBar();
  bar->setValue(bar->maximum() / 2);
  QCoreApplication::processEvents();
  const qint64 middle = total / 2;
  qint64 position = middle;
  factory.last->tick(position);
  QCoreApplication::processEvents();
  std::vector<QPointer<QWidget>> before;
  for (QWidget* w : screen->findChildren<QWidget*>()) before.emplace_back(w);
  std::vector<double> ticks, cpu;
  QElapsedTimer timer;
  // The UI thread's own CPU time beside the wall time: on a loaded machine
  // the wall time's tail is mostly the thread waiting for a core.
  const auto threadCpuMs = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
  };
  for (auto _ : state) {
    position += 100;  // 10 Hz
    const double cpuStart = threadCpuMs();
    timer.start();
    factory.last->tick(position);
    QCoreApplication::sendPostedEvents();
    ticks.push_back(double(timer.nsecsElapsed()) / 1e6);
    cpu.push_back(threadCpuMs() - cpuStart);
  }
  const auto deleted = std::count_if(before.begin(), before.end(), [](const QPointer<QWidget>& w) { return w.isNull(); });
  const qsizetype after = screen->findChildren<QWidget*>().size();
  std::sort(ticks.begin(), ticks.end());
  std::sort(cpu.begin(), cpu.end());
  const auto at = [](const std::vector<double>& v, double q) {
    return v.empty() ? 0.0 : v[std::min(v.size() - 1, size_t(q * v.size()))];
  };
  state.counters["median_ms"] = at(ticks, 0.5);
  state.counters["p99_ms"] = at(ticks, 0.99);
  state.counters["cpu_median_ms"] = at(cpu, 0.5);
  state.counters["cpu_p99_ms"] = at(cpu, 0.99);
  state.counters["widgets_deleted"] = double(deleted);
  state.counters["widgets_created"] = double(after - (qsizetype(before.size()) - deleted));
  delete bench.screen;
  bench.screen = nullptr;
  app::MediaPlayerFactory::setCurrent(nullptr);
}
BENCHMARK(BM_DetailScreenPerPlaybackTick)->Unit(benchmark::kMicrosecond)->Iterations(600);

// How long each turn of the event loop takes while it turns for `ms` (with
// the deferred deletes a running loop does): the longest, in ms. `first`
// gets the first turn's own.
double longestTurnFor(qint64 ms, double* first = nullptr) {
  double longest = 0;
  QElapsedTimer window;
  window.start();
  while (window.elapsed() < ms) {
    QElapsedTimer turn;
    turn.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const double took = double(turn.nsecsElapsed()) / 1e6;
    if (first && longest == 0) *first = took;
    longest = std::max(longest, took);
  }
  return longest;
}

void BM_ClosingAPlayingDetailScreen(benchmark::State& state) {
  const QString path = bench::clip(QStringLiteral("mp4"), 10);
  if (path.isEmpty()) {
    state.SkipWithError("no ffmpeg to make the clip");
    return;
  }
  std::vector<double> blocks;
  std::vector<double> closeTurns;
  std::vector<double> blocked;
  qint64 rssAtTwentyKb = 0;
  qint64 trimmedAtTwentyKb = 0;
  int opens = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto bench = std::make_unique<BenchScreen>(QStringLiteral("Playing"), false);
    bench->file.url = QUrl::fromLocalFile(path).toString();
    QCoreApplication::processEvents();
    bench->provider.cleanupAll();
    bench->provider.setSharedContentData(bench->file, app::PostProcess(), app::Transcript());
    auto& manager = static_cast<app::PlayerManagerAdapter&>(bench->screen->player()).manager();
    QElapsedTimer waiting;
    waiting.start();
    while (manager.positionNotifier().value().count() < 500'000 && waiting.elapsed() < 20000) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    if (manager.positionNotifier().value().count() < 500'000) {
      state.SkipWithError("the clip did not play");
      return;
    }
    state.ResumeTiming();
    // As a route or the content panel closes it: later, from the event loop.
    bench->screen->deleteLater();
    bench->screen = nullptr;
    double closeTurn = 0;
    QElapsedTimer window;
    window.start();
    const bench::ThreadTimes start = bench::threadTimes();
    blocks.push_back(longestTurnFor(1500, &closeTurn));
    closeTurns.push_back(closeTurn);
    // Neither on a CPU nor waiting for one: blocked (what load does not inflate).
    const bench::ThreadTimes end = bench::threadTimes();
    blocked.push_back(std::max(0.0, double(window.nsecsElapsed()) / 1e6 - (end.cpuMs - start.cpuMs) - (end.waitingMs - start.waitingMs)));
    state.PauseTiming();
    bench.reset();
    longestTurnFor(50);
    if (++opens == 20) {
      rssAtTwentyKb = bench::statusKb("VmRSS:");
      malloc_trim(0);
      trimmedAtTwentyKb = bench::statusKb("VmRSS:");
    }
    state.ResumeTiming();
  }
  const qint64 rssKb = bench::statusKb("VmRSS:");
  malloc_trim(0);
  const qint64 trimmedKb = bench::statusKb("VmRSS:");
  std::sort(blocks.begin(), blocks.end());
  state.counters["block_median_ms"] = blocks[blocks.size() / 2];
  state.counters["block_p90_ms"] = blocks[blocks.size() * 9 / 10];
  state.counters["block_max_ms"] = blocks.back();
  state.counters["blocks_over_250ms"] = double(std::count_if(blocks.begin(), blocks.end(), [](double b) { return b > 250; }));
  std::sort(closeTurns.begin(), closeTurns.end());
  state.counters["close_turn_p90_ms"] = closeTurns[closeTurns.size() * 9 / 10];
  state.counters["close_turn_max_ms"] = closeTurns.back();
  std::sort(blocked.begin(), blocked.end());
  state.counters["blocked_median_ms"] = blocked[blocked.size() / 2];
  state.counters["blocked_max_ms"] = blocked.back();
  state.counters["rss_after_20_mb"] = double(rssAtTwentyKb) / 1024;
  state.counters["rss_after_all_mb"] = double(rssKb) / 1024;
  state.counters["rss_growth_kb_per_open"] = opens > 20 ? double(rssKb - rssAtTwentyKb) / (opens - 20) : 0.0;
  state.counters["trimmed_growth_kb_per_open"] = opens > 20 ? double(trimmedKb - trimmedAtTwentyKb) / (opens - 20) : 0.0;
  state.counters["load1"] = bench::loadAverage();
}
BENCHMARK(BM_ClosingAPlayingDetailScreen)->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_ChapterSpeakerNamesWithTenThousandSpeakers(benchmark::State& state) {
  app::File file;
  app::TranscriptDataProps text;
  QMap<QString, app::Speaker> speakers;
  for (int i = 0; i < 10000; ++i) speakers.insert(QStringLiteral("SPEAKER_%1").arg(i), app::Speaker{QStringLiteral("Person %1").arg(i), {}, {}, {}});
  text.speakers = speakers;
  file.textData = text;
  const app::PostProcess post;
  QStringList chapters;
  for (int i = 0; i < 40; ++i) chapters << QStringLiteral("SPEAKER_%1 and SPEAKER_%2 talk about the plan.").arg(i).arg(9999 - i);
  for (auto _ : state) {
    const app::SpeakerNames::Replacer names(file, post);
    for (const QString& t : chapters) benchmark::DoNotOptimize(names.apply(t).size());
  }
}
BENCHMARK(BM_ChapterSpeakerNamesWithTenThousandSpeakers)->Unit(benchmark::kMillisecond);

void BM_ChipBarWithTenThousandOutputs(benchmark::State& state) {
  testsupport::IdleApiClient client;
  app::SelectedVideoProvider provider{&client};
  app::ScrollController scroll;
  app::PostProcess post;
  for (int i = 0; i < 10000; ++i) {
    post.userPromptResponses.append(QStringLiteral("template_%1").arg(i), QJsonObject{{"promptTitle", QStringLiteral("Run %1").arg(i)}});
  }
  app::File file;
  file.id = "bench";
  provider.setSharedContentData(file, post, app::Transcript());
  QWidget window;
  auto* bar = new app::ChipBar(provider, scroll, &window);
  int selected = 0;
  for (auto _ : state) {
    app::ChipBar::Props props;
    props.selectedIndex = 3;
    props.selectedResultKey = QStringLiteral("template_%1").arg(selected++ % 10000);
    bar->setProps(props);
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  state.counters["chips"] = double(bar->findChildren<app::ChipButton*>().size());
}
BENCHMARK(BM_ChipBarWithTenThousandOutputs)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return offscreenbench::run(argc, argv); }
