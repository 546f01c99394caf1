// A streamed answer whose connection breaks right after its last piece,
// through each road that reads one: a template run on the completion route,
// an Ask AI question (the multi-file event stream), a recording chat
// question (the single-file event stream) and a dictation clean-up. Each
// road runs `kRuns` times in a row against the fake service's break
// (`drop_after`); counters: how many runs the road reported complete (target
// 0) and how many as failed (target kRuns). `uptime`'s load is printed
// beside every figure (load1).
#include "BenchFakeService.h"
#include "BenchProcStats.h"
#include "OffscreenBench.h"

#include "features/ask_ai/StreamingChatService.h"
#include "features/dictation/DictationStreamingService.h"
#include "features/library/LibraryProvider.h"
#include "services/Preferences.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/templates/TemplateProcessor.h"
#include "features/templates/TemplatesData.h"
#include "services/ApiClient.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QWidget>

#include <QCoroNetworkReply>
#include <QCoroTask>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <optional>

namespace {

constexpr int kRuns = 200;
constexpr const char* kFile = "file_a1c4e8f0";

// State shared by the four roads. The client is held by pointer so that it can be constructed
// after the service has started.
struct World {
  QProcess service;
  QString root;  // http://127.0.0.1:<port>
  std::unique_ptr<app::ApiClient> api;
  QNetworkAccessManager control;
  QWidget window;
};

World& world() {
  // Built on the first call and reused by later benchmarks. It is never deleted, so no Qt object
  // in it is destroyed after the application object is gone.
  static World* made = [] {
    auto* w = new World;
    w->root = bench::startFakeService(w->service, QStringLiteral("demo"));
    w->api = std::make_unique<app::ApiClient>();
    QCoro::waitFor(w->api->initializeToken());
    w->window.resize(900, 640);
    w->window.show();
    return w;
  }();
  return *made;
}

// Turns the event loop until the reply is finished, so a script is accepted before the road that
// consumes it starts. Any status but 200 aborts the process, because counts taken without the
// scripted break would mean nothing.
void post(const QString& path, const QJsonObject& body) {
  QNetworkRequest request(QUrl(world().root + path));
  request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  std::unique_ptr<QNetworkReply> reply(world().control.post(request, QJsonDocument(body).toJson()));
  QCoro::waitFor(qCoro(reply.get()).waitForFinished());
  if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200) std::abort();
}

// The next answer of `route`: these pieces, then the break.
void scriptBreak(const QString& route, const QStringList& pieces) {
  // With two pieces `drop_after` is 2, so both are sent before the connection breaks.
  post(QStringLiteral("/__control/streams"),
       {{"path", route}, {"text", QJsonArray::fromStringList(pieces)}, {"drop_after", int(pieces.size())}});
}

void report(benchmark::State& state, int complete, int failed, qint64 ms) {
  state.counters["runs"] = kRuns;
  state.counters["complete"] = complete;
  state.counters["failed"] = failed;
  state.counters["ms_per_run"] = double(ms) / kRuns;
  state.counters["load1"] = bench::loadAverage();
}

// Runs `once` kRuns times in a row; it says whether the road reported that run complete.
void trial(benchmark::State& state, const std::function<bool()>& once) {
  // Each further iteration would repeat the whole trial and overwrite the counters of the one
  // before.
  for (auto _ : state) {
    int complete = 0;
    QElapsedTimer clock;
    clock.start();
    // `once` also scripts its own answer, so ms_per_run includes that control request. Whatever is
    // not reported complete counts as failed: 3 complete runs of 200 give 197 failed.
    for (int run = 0; run < kRuns; ++run) complete += once() ? 1 : 0;
    report(state, complete, kRuns - complete, clock.elapsed());
  }
}

// The trailing newline ends the event line; without it two pieces would run together.
QString line(const char* json) { return QStringLiteral("data: ") + QString::fromUtf8(json) + "\n"; }

// The scripted path and the chat options both follow `single` and must stay in step, since the
// break is set for one path only.
void askRoad(benchmark::State& state, bool single) {
  World& w = world();
  const QString route = single ? QStringLiteral("/v2/files/ask/multi-file-stream/team_demo")
                               : QStringLiteral("/v2/files/ask/toolcall-groq-stream/team_demo");
  trial(state, [&] {
    scriptBreak(route, {line(R"({"chunk":"The budget"})"), line(R"({"chunk":" was agreed."})")});
    // A new chat service for every run, so no state of a broken stream reaches the next one.
    app::StreamingChatService chat(*w.api);
    bool error = false;
    app::StreamingChatCallbacks callbacks;
    callbacks.onError = [&error](const QString&) { error = true; };
    const auto options = single ? app::StreamingChatOptions::singleFile(kFile, std::nullopt, "team_demo")
                                : app::StreamingChatOptions::multiFile({kFile}, std::nullopt, "team_demo");
    QCoro::waitFor(chat.sendMessage(QStringLiteral("What was decided?"), options, callbacks));
    // Complete here means that onError was not called by the time sendMessage finished; the text
    // received is not looked at.
    return !error;
  });
}

void BM_AskAiRoad(benchmark::State& state) { askRoad(state, false); }
void BM_RecordingChatRoad(benchmark::State& state) { askRoad(state, true); }

void BM_TemplateRoad(benchmark::State& state) {
  World& w = world();
  app::SelectedVideoProvider holder{w.api.get()};
  app::LibraryProvider library{app::Preferences::shared(), w.api.get()};
  // Awaited once before the trial, so its cost stays out of ms_per_run.
  QCoro::waitFor(holder.getFile(kFile));
  app::TemplateService::Dependencies deps;
  deps.selectedVideo = &holder;
  deps.library = &library;
  deps.apiClient = w.api.get();
  // The transcript and the output language are fixed, so neither varies between runs.
  deps.transcript = [](const app::SelectedVideoProvider&) { return QStringLiteral("[0] Maren: Welcome."); };
  deps.outputLanguage = []() -> QCoro::Task<QString> { co_return QStringLiteral("en"); };
  deps.rootContext = [&w] { return &w.window; };
  app::TemplateProcessor runs(std::move(deps));
  auto* sheet = new QWidget(&w.window);
  sheet->show();
  trial(state, [&] {
    scriptBreak(QStringLiteral("/v2/proxy/ai/completion"), {"# Notes\n\n", "- The budget was agreed.\n"});
    // Stays empty until a result arrives that is not a streaming update.
    std::optional<bool> error;
    QCoro::waitFor(runs.processTemplate(
        QPointer<QWidget>(sheet), kFile,
        [&error](const QString&, const QJsonObject& result) {
          // Streaming updates are skipped. A result without `isStreaming` counts as final, and one
          // without `error` counts as a success, because toBool() gives false for a missing value.
          // If several final results arrive, the last one decides.
          if (!result.value("isStreaming").toBool()) error = result.value("error").toBool();
        },
        {}, app::TemplatesData::getTemplates().first()));
    // No final result at all counts as failed; only a final result with `error` false makes the
    // run complete.
    return !error.value_or(true);
  });
  // The window outlives this benchmark, so the sheet would otherwise stay in it as a visible
  // child.
  delete sheet;
}

// Whether the clean-up reported a text; the failure stays inside the coroutine.
QCoro::Task<bool> cleanUp(app::DictationStreamingService& dictation) {
  try {
    // The returned text is dropped: any normal return counts as complete, even with an empty or
    // partial text.
    co_await dictation.processWithLLM(QStringLiteral("hello there"), std::nullopt, QStringLiteral("en"),
                                      QStringLiteral("default"), std::nullopt);
    co_return true;
  } catch (const std::exception&) {
    co_return false;
  }
}

void BM_DictationCleanupRoad(benchmark::State& state) {
  World& w = world();
  // One service object serves all the runs, unlike the chat roads, so state left by a broken
  // stream would carry over to the next run.
  app::DictationStreamingService dictation(w.api.get());
  trial(state, [&] {
    const QString first = QStringLiteral(R"(data: {"choices": [{"delta": {"content": "Hello "}}]})") + "\n";
    const QString second = QStringLiteral(R"(data: {"choices": [{"delta": {"content": "there."}}]})") + "\n";
    // The body is one string cut after the first event: `first` has 54 characters, newline
    // included, so the split is at 54. The text is plain ASCII, which makes the character count
    // equal to the byte count. The two pieces match `drop_after` 2, and the answer is posted again
    // for each run.
    post(QStringLiteral("/__control/dictations/answer"), {{"route", "process-text"},
                                                          {"body", first + second},
                                                          {"split_at", QJsonArray{int(first.size())}},
                                                          {"times", 1},
                                                          {"drop_after", 2}});
    return QCoro::waitFor(cleanUp(dictation));
  });
}

// One iteration is already kRuns runs. Without the fixed count the library would choose its own
// number of iterations and might repeat the trial. The time it prints is for the whole trial;
// ms_per_run holds the share of one run.
BENCHMARK(BM_TemplateRoad)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AskAiRoad)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RecordingChatRoad)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DictationCleanupRoad)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return offscreenbench::run(argc, argv); }
