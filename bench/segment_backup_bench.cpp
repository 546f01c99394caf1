// Rebuilding one hour of a 2 Mbit/s recording from its segment backup: 360
// media segments of 10 s (2.5 MB each). Reports the time, the peak resident
// memory during the rebuild (it streams one segment at a time, so the peak
// should stay near one segment, not near the 900 MB recording) and, for the
// background rebuild, the longest stall of the main thread's event loop.
#include "runner/backup/SegmentBackupManager.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr qint64 kSegments = 360;
constexpr qint64 kSegmentBytes = 2'000'000 / 8 * 10;
const QString kId = QStringLiteral("4B1D0000-0000-4000-8000-000000003600");

struct Hour {
  QTemporaryDir dir;
  runner::SegmentBackupLocations locations;
};

Hour* g_hour = nullptr;

Hour& hour() {
  static Hour* made = [] {
    auto* h = new Hour;
    h->locations.applicationSupport = h->dir.filePath(QStringLiteral("data"));
    h->locations.caches = h->dir.filePath(QStringLiteral("cache"));
    h->locations.temporary = h->dir.filePath(QStringLiteral("tmp"));
    const QString folder = QDir(*h->locations.applicationSupportRoot()).filePath(kId);
    QDir().mkpath(folder);
    // Random media data in the box structure a rebuild checks: moof, then mdat.
    QByteArray bytes(kSegmentBytes, Qt::Uninitialized);
    QRandomGenerator random(7);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    auto header = [](char* at, quint32 size, const char* type) {
      for (int i = 0; i < 4; ++i) at[i] = char(size >> (24 - 8 * i));
      std::memcpy(at + 4, type, 4);
    };
    header(bytes.data(), 16, "moof");
    header(bytes.data() + 8, 8, "mfhd");
    header(bytes.data() + 16, quint32(kSegmentBytes - 16), "mdat");
    QByteArray init(1200, '\0');
    header(init.data(), 16, "ftyp");
    header(init.data() + 16, 1200 - 16, "moov");
    runner::SegmentBackupMetadata record;
    record.id = kId;
    record.teamId = record.folderId = record.fileName = QStringLiteral("bench");
    record.contentType = QStringLiteral("video/mp4");
    record.createdAt = record.lastModified = QDateTime::currentDateTimeUtc();
    auto write = [&](const QString& name, const QByteArray& data) {
      QFile f(QDir(folder).filePath(name));
      if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size()) std::abort();
    };
    write(QStringLiteral("init.mp4"), init);
    record.segments.append({-1, QStringLiteral("init"), 1200});
    for (qint64 i = 0; i < kSegments; ++i) {
      write(runner::FMP4SegmentInfo::mediaFileName(i), bytes);
      record.segments.append({i, QStringLiteral("media"), kSegmentBytes});
    }
    write(QStringLiteral("metadata.json"), record.toJson());
    g_hour = h;
    return h;
  }();
  return *made;
}

// Resident-set high-water mark since the last reset, in bytes.
void resetPeakResident() {
  QFile f(QStringLiteral("/proc/self/clear_refs"));
  if (f.open(QIODevice::WriteOnly)) f.write("5");
}

qint64 peakResident() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : f.readAll().split('\n')) {
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
  }
  return 0;
}

void reportRebuild(benchmark::State& state, const runner::SegmentRecoveryResult& result, qint64 peakGrowth) {
  if (!result.complete() || result.bytesWritten != 1200 + kSegments * kSegmentBytes) {
    state.SkipWithError("rebuild failed");
    return;
  }
  state.SetBytesProcessed(state.iterations() * result.bytesWritten);
  state.counters["peak_rss_growth_MiB"] = double(peakGrowth) / (1024.0 * 1024.0);
  state.counters["segment_MiB"] = double(kSegmentBytes) / (1024.0 * 1024.0);
  QFile::remove(*result.path);
}

void BM_RebuildOneHour(benchmark::State& state) {
  Hour& h = hour();
  runner::SegmentRecoveryResult result;
  qint64 peakGrowth = 0;
  for (auto _ : state) {
    resetPeakResident();
    const qint64 before = peakResident();
    result = runner::SegmentBackupManager::recoverRecording(kId, h.locations);
    peakGrowth = std::max(peakGrowth, peakResident() - before);
  }
  reportRebuild(state, result, peakGrowth);
}

// The same rebuild awaited from the main thread, whose event loop must keep
// turning: a 5 ms timer measures its longest gap.
void BM_BackgroundRebuildKeepsTheMainThreadRunning(benchmark::State& state) {
  Hour& h = hour();
  runner::SegmentRecoveryResult result;
  qint64 peakGrowth = 0;
  qint64 longestStallMs = 0;
  for (auto _ : state) {
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
      longestStallMs = std::max(longestStallMs, sinceTick.restart());
    });
    tick.start(5);
    resetPeakResident();
    const qint64 before = peakResident();
    result = QCoro::waitFor(runner::SegmentBackupManager::recoverRecordingInBackground(kId, h.locations));
    peakGrowth = std::max(peakGrowth, peakResident() - before);
    longestStallMs = std::max(longestStallMs, sinceTick.elapsed());
  }
  reportRebuild(state, result, peakGrowth);
  state.counters["main_thread_longest_stall_ms"] = double(longestStallMs);
}

}  // namespace

BENCHMARK(BM_RebuildOneHour)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_BackgroundRebuildKeepsTheMainThreadRunning)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QLoggingCategory::setFilterRules(QStringLiteral("io.vantrel.app.*=false"));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete g_hour;  // 900 MB of segments
  return 0;
}
