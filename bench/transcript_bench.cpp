// Following playback on the transcript page of a 3-hour recording: 5,000
// segments and 40,000 words. One position notification costs the active
// segment (a scan of the segments) and, in the active row, the current word
// (a binary search in the row's words, which are cut from the recording's
// sorted words once when the row becomes active). Target: under 0.2 ms per
// notification.
//
// Also measured, offscreen: the same notification through the page itself
// (the row redraws its text when the word changes), and the page's rebuild
// for a new search text over 5,000 segments (rows made only where they show).
#include "IdleApiClient.h"
#include "OffscreenBench.h"
#include "features/player/PositionNotifier.h"
#include "features/selected_video/SelectedVideoProvider.h"
#include "features/transcript/SegmentWords.h"
#include "features/transcript/TranscriptRules.h"
#include "features/transcript/TranscriptSection.h"
#include "services/models/File.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

constexpr int kSegments = 5000;
constexpr int kWordsPerSegment = 8;
constexpr qint64 kRecordingMs = 3 * 3600 * 1000;
constexpr qint64 kSegmentMs = kRecordingMs / kSegments;

app::Transcript threeHours() {
  app::Transcript t;
  t.compactSegments.reserve(kSegments);
  t.words.reserve(kSegments * kWordsPerSegment);
  for (int i = 0; i < kSegments; ++i) {
    const qint64 start = i * kSegmentMs;
    const qint64 end = start + kSegmentMs - 100;
    t.compactSegments.append({i, QStringLiteral("one two three four five six seven eight"), start, end,
                              QStringLiteral("SPEAKER_%1").arg(i % 4), false});
    for (int w = 0; w < kWordsPerSegment; ++w) {
      const double s = (start + w * (end - start) / kWordsPerSegment) / 1000.0;
      t.words.append({QStringLiteral("w"), s, s + 0.2, 0.9, std::nullopt});
    }
  }
  return t;
}

// Positions across the whole recording, late ones included (the scan's worst case).
qint64 positionAt(int64_t i) { return (i * 7919 * 37) % kRecordingMs; }

void BM_PositionNotification(benchmark::State& state) {
  const app::Transcript t = threeHours();
  const app::SegmentWords words(t.words);
  std::optional<qint64> activeId;
  QList<app::Word> rowWords;
  int64_t i = 0;
  for (auto _ : state) {
    const qint64 ms = positionAt(i++);
    const auto id = app::TranscriptRules::activeSegmentId(t.compactSegments, ms);
    if (id != activeId) {
      // A row that becomes active takes its words once.
      activeId = id;
      rowWords = id ? words.forSegment(t.compactSegments[*id], *id > 0 ? t.compactSegments[*id - 1].endTime : 0, false)
                    : QList<app::Word>();
    }
    benchmark::DoNotOptimize(app::SegmentWords::currentWordIndex(rowWords, ms / 1000.0));
  }
}
BENCHMARK(BM_PositionNotification)->Unit(benchmark::kMicrosecond);

// Playback as it runs: 30 notifications a second walking through the last segments.
void BM_PositionThroughThePage(benchmark::State& state) {
  testsupport::IdleApiClient client;
  app::SelectedVideoProvider provider{&client};
  provider.setSharedContentData(app::File(), app::PostProcess(), threeHours());
  app::PositionNotifier position;
  app::TranscriptSection section(provider, app::FileSystemService(&client));
  section.resize(800, 600);
  app::TranscriptSection::Inputs inputs;
  inputs.positionNotifier = &position;
  section.setInputs(inputs);
  int64_t i = 0;
  const qint64 from = kRecordingMs - 60'000;
  for (auto _ : state) {
    position.setValue(std::chrono::milliseconds(from + (i++ * 33) % 60'000));
  }
}
BENCHMARK(BM_PositionThroughThePage)->Unit(benchmark::kMicrosecond);

void BM_SearchRebuild(benchmark::State& state) {
  testsupport::IdleApiClient client;
  app::SelectedVideoProvider provider{&client};
  provider.setSharedContentData(app::File(), app::PostProcess(), threeHours());
  app::TranscriptSection section(provider, app::FileSystemService(&client));
  section.resize(800, 600);
  bool flip = false;
  for (auto _ : state) {
    app::TranscriptSection::Inputs inputs;
    inputs.searchQuery = (flip = !flip) ? QStringLiteral("four") : QString();
    section.setInputs(inputs);
  }
}
BENCHMARK(BM_SearchRebuild)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return offscreenbench::run(argc, argv); }
