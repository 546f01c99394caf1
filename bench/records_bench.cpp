// Reading the service's largest answers into records: a 2 MB "/init" answer
// and a 25-file page whose files embed full transcripts. Inputs are grown
// from the record fixtures so that they keep the service's shapes.
#include "services/models/File.h"
#include "services/models/InitialDataResponse.h"
#include "services/models/JsonReader.h"
#include "TestPaths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

// Returns only the object under "data". A fixture that can't be opened aborts the run, while one
// that isn't valid JSON comes back as an empty object.
QJsonObject fixtureData(const char* name) {
  QFile file(testsupport::fixturesDir() + QStringLiteral("/records/") + QLatin1String(name));
  if (!file.open(QIODevice::ReadOnly)) std::abort();
  return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("data")).toObject();
}

// Works on its own copy of the folder and recurses through the children, so every id in the tree
// gets the same suffix and the caller's folder stays as it was. A folder without children comes
// back with an empty "children" array.
QJsonObject renamedFolder(QJsonObject folder, const QString& suffix) {
  folder[QStringLiteral("_id")] = folder.value(QStringLiteral("_id")).toString() + suffix;
  QJsonArray children;
  for (const QJsonValue& child : folder.value(QStringLiteral("children")).toArray())
    children.append(renamedFolder(child.toObject(), suffix));
  folder[QStringLiteral("children")] = children;
  return folder;
}

// The fixture's answer with its folder tree and team list repeated until the
// JSON text is at least 2 MB.
QByteArray bigInitAnswer() {
  QJsonObject data = fixtureData("init.json");
  const QJsonArray folders = data.value(QStringLiteral("folders")).toArray();
  QJsonObject team = data.value(QStringLiteral("team")).toObject();
  const QJsonObject someTeam = team.value(QStringLiteral("teams")).toArray().first().toObject();
  QJsonArray grownFolders, grownTeams;
  // The whole document is serialised to measure it before each pass, hence the batches of 50
  // between measurements. The size is taken without the outer "data" wrapper, so the final text is
  // slightly larger. Each batch adds a team even if the fixture has no folders, so the loop ends.
  for (int copy = 0; QJsonDocument(data).toJson(QJsonDocument::Compact).size() < 2 * 1024 * 1024; ++copy) {
    for (int batch = 0; batch < 50; ++batch) {
      // Unique for each copy: pass 1, batch 3 gives "_1_3", so a folder "abc" becomes "abc_1_3"
      // and the team id "team_1_3".
      const QString suffix = QStringLiteral("_%1_%2").arg(copy).arg(batch);
      for (const QJsonValue& f : folders) grownFolders.append(renamedFolder(f.toObject(), suffix));
      QJsonObject t = someTeam;
      t[QStringLiteral("teamId")] = QStringLiteral("team") + suffix;
      grownTeams.append(t);
    }
    // Qt's JSON types are values, so the grown arrays must be stored back, the teams into the team
    // before the team into the data, or the loop condition would never see the growth.
    data[QStringLiteral("folders")] = grownFolders;
    team[QStringLiteral("teams")] = grownTeams;
    data[QStringLiteral("team")] = team;
  }
  return QJsonDocument(QJsonObject{{QStringLiteral("data"), data}}).toJson(QJsonDocument::Compact);
}

// 25 copies of the fixture's fully transcribed file, each transcript grown
// to an hour of speech (900 segments and as many compact segments).
QByteArray filesPageWithTranscripts() {
  const QJsonObject page = fixtureData("files_page.json");
  const QJsonObject base = page.value(QStringLiteral("fileSystem")).toArray().first().toObject();
  QJsonObject textData = base.value(QStringLiteral("textData")).toObject();
  QJsonObject transcript = textData.value(QStringLiteral("transcript")).toObject();
  for (const char* key : {"segments", "compact_segments"}) {
    const QJsonArray sample = transcript.value(QLatin1String(key)).toArray();
    QJsonArray grown;
    // Cycles through the fixture's segments: with 3 of them, i = 7 takes the one at index 1. The
    // sample must hold at least one, as its size is the divisor.
    for (int i = 0; i < 900; ++i) {
      QJsonObject s = sample.at(i % sample.size()).toObject();
      s[QStringLiteral("id")] = i;
      // One segment every 4 s with a 0.4 s pause after it; the last, i = 899, runs from 3596 s to
      // 3599.6 s.
      s[QStringLiteral("start")] = i * 4.0;
      s[QStringLiteral("end")] = i * 4.0 + 3.6;
      grown.append(s);
    }
    transcript[QLatin1String(key)] = grown;
  }
  textData[QStringLiteral("transcript")] = transcript;
  QJsonArray files;
  for (int i = 0; i < 25; ++i) {
    QJsonObject f = base;
    // Padded to eight digits, as in "file_00000007". The files differ in this id alone; their text
    // data is the same.
    f[QStringLiteral("_id")] = QStringLiteral("file_%1").arg(i, 8, 10, QLatin1Char('0'));
    f[QStringLiteral("textData")] = textData;
    files.append(f);
  }
  QJsonObject data = page;
  data[QStringLiteral("fileSystem")] = files;
  return QJsonDocument(QJsonObject{{QStringLiteral("data"), data}}).toJson(QJsonDocument::Compact);
}

// Undoes the "data" wrapping of the two builders. The ParseAndRead benchmarks call it inside the
// timed loop and the others before it, so the difference between a pair is roughly the cost of
// parsing the JSON.
QJsonObject parseData(const QByteArray& text) {
  return QJsonDocument::fromJson(text).object().value(QStringLiteral("data")).toObject();
}

void BM_InitAnswer_ParseAndRead(benchmark::State& state) {
  const QByteArray text = bigInitAnswer();
  for (auto _ : state) {
    auto init = app::InitialDataResponse::fromJson(parseData(text));
    benchmark::DoNotOptimize(init);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
  state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_InitAnswer_ParseAndRead)->Unit(benchmark::kMillisecond);

void BM_InitAnswer_ReadOnly(benchmark::State& state) {
  // Parsed once and reused by each iteration, so only the conversion from JSON objects to records
  // is timed.
  const QJsonObject data = parseData(bigInitAnswer());
  for (auto _ : state) {
    auto init = app::InitialDataResponse::fromJson(data);
    benchmark::DoNotOptimize(init);
  }
}
BENCHMARK(BM_InitAnswer_ReadOnly)->Unit(benchmark::kMillisecond);

void BM_FilesPage_ParseAndRead(benchmark::State& state) {
  const QByteArray text = filesPageWithTranscripts();
  for (auto _ : state) {
    auto files = app::JsonReader(parseData(text)).records<app::File>(QStringLiteral("fileSystem"));
    // A page read short would be quicker and pass for a good result.
    if (files.size() != 25) std::abort();
    benchmark::DoNotOptimize(files);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * text.size());
  state.counters["bytes"] = double(text.size());
}
BENCHMARK(BM_FilesPage_ParseAndRead)->Unit(benchmark::kMillisecond);

void BM_FilesPage_ReadOnly(benchmark::State& state) {
  const QJsonObject data = parseData(filesPageWithTranscripts());
  for (auto _ : state) {
    auto files = app::JsonReader(data).records<app::File>(QStringLiteral("fileSystem"));
    benchmark::DoNotOptimize(files);
  }
}
BENCHMARK(BM_FilesPage_ReadOnly)->Unit(benchmark::kMillisecond);

// The start-up cache writes the page back.
void BM_FilesPage_Write(benchmark::State& state) {
  // Parsing and reading happen before the loop; the timed part is turning the records into JSON
  // objects and those into compact text.
  const auto files = app::JsonReader(parseData(filesPageWithTranscripts())).records<app::File>(QStringLiteral("fileSystem"));
  for (auto _ : state) {
    QJsonArray out;
    for (const app::File& f : files) out.append(f.toJson());
    benchmark::DoNotOptimize(QJsonDocument(out).toJson(QJsonDocument::Compact));
  }
}
BENCHMARK(BM_FilesPage_Write)->Unit(benchmark::kMillisecond);

}  // namespace

// The library's own main creates no QCoreApplication, so a benchmark added here can't rely on an
// event loop.
BENCHMARK_MAIN();
