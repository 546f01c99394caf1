// Reading the details of a 2-hour recording on the UI thread: 1,500 segments
// and 20,000 words, grown from the record fixture so the shapes stay the
// service's. Target: GetFileResponse::fromJson under 50 ms.
#include "services/models/GetFileResponse.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

QJsonObject twoHourDetails() {
  QFile file(QStringLiteral(VANTREL_FIXTURES_DIR "/records/file_details.json"));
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

}  // namespace

BENCHMARK_MAIN();
