// Reading the details of a 2-hour recording on the UI thread: 1,500 segments
// and 20,000 words, grown from the record fixture so the shapes stay the
// service's. Target: GetFileResponse::fromJson under 50 ms.
//
// The detail screen's work for one notification of the open recording
// while a template result streams (20 updates a second) over a transcript of
// 5,000 segments, offscreen. Target: median under 2 ms, no widget created.
#include "features/detail/SelectedVideoScreen.h"
#include "features/library/LibraryProvider.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "services/Preferences.h"
#include "services/models/GetFileResponse.h"
#include "TestPaths.h"

#include <QApplication>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

QJsonObject twoHourDetails() {
  QFile file(testsupport::fixturesDir() + QStringLiteral("/records/file_details.json"));
  if (!file.open(QIODevice::ReadOnly)) std::abort();
  QJsonObject data = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("data")).toObject();
  QJsonObject transcript = data.value(QStringLiteral("transcript")).toObject();
  const QJsonObject segment = transcript.value(QStringLiteral("compact_segments")).toArray().first().toObject();
  const QJsonObject word = transcript.value(QStringLiteral("words")).toArray().first().toObject();
  QJsonArray segments, words;
  for (int i = 0; i < 1500; ++i) {
    QJsonObject s = segment;
    s[QStringLiteral("id")] = i;
    s[QStringLiteral("start")] = i * 4.8;
    s[QStringLiteral("end")] = i * 4.8 + 4.5;
    segments.append(s);
  }
  for (int i = 0; i < 20000; ++i) {
    QJsonObject w = word;
    w[QStringLiteral("start")] = i * 0.36;
    w[QStringLiteral("end")] = i * 0.36 + 0.3;
    words.append(w);
  }
  transcript[QStringLiteral("compact_segments")] = segments;
  transcript[QStringLiteral("words")] = words;
  data[QStringLiteral("transcript")] = transcript;
  return data;
}

void BM_TwoHourDetailsFromJson(benchmark::State& state) {
  const QJsonObject data = twoHourDetails();
  for (auto _ : state) {
    const auto details = app::GetFileResponse::fromJson(data);
    benchmark::DoNotOptimize(details.transcript->words.size());
  }
}
BENCHMARK(BM_TwoHourDetailsFromJson)->Unit(benchmark::kMillisecond);

// With the parse of the answer's text, as the REST client does it first.
void BM_TwoHourDetailsFromText(benchmark::State& state) {
  const QByteArray text = QJsonDocument(twoHourDetails()).toJson(QJsonDocument::Compact);
  for (auto _ : state) {
    const auto details = app::GetFileResponse::fromJson(QJsonDocument::fromJson(text).object());
    benchmark::DoNotOptimize(details.transcript->words.size());
  }
}
BENCHMARK(BM_TwoHourDetailsFromText)->Unit(benchmark::kMillisecond);

void BM_DetailScreenPerStreamingNotification(benchmark::State& state) {
  auto prefs = app::Preferences::inMemory();
  app::Preferences::setShared(prefs.get());
  app::SelectedVideoProvider provider;
  app::LibraryProvider library;
  QWidget window;
  window.resize(1200, 800);
  app::File file;
  file.id = "bench";
  file.name = "Two hours of planning";
  file.url = "https://media.invalid/bench.mp4";
  file.thumbUrl = "https://media.invalid/bench.jpg";
  // The queued start (reset and fetch) never runs: the loop below does not turn the event loop.
  auto* screen = new app::SelectedVideoScreen({file.id, file, std::nullopt, true}, {provider, library, prefs.get()}, &window);
  screen->resize(window.size());
  window.show();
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
  delete screen;
  app::Preferences::setShared(nullptr);
}
BENCHMARK(BM_DetailScreenPerStreamingNotification)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
