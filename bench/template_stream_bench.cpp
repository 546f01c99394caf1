// A template run's answer taken by the detail state holder: 1 MB arriving
// in 4,000 pieces. The holder given the whole text at every piece (as a
// run once did) against the holder growing its one copy by the new tail.
// Target: the cost of a piece does not grow with the text so far (the
// whole answer in well under a second).
#include "IdleApiClient.h"
#include "features/selected_video/SelectedVideoProvider.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

namespace {

void BM_HolderTakesA1MbAnswer(benchmark::State& state) {
  const bool byTail = state.range(0) != 0;
  const qsizetype total = 1 << 20;
  const qsizetype piece = total / 4000;
  const QString chunk(piece, u'x');
  testsupport::IdleApiClient client;
  for (auto _ : state) {
    app::SelectedVideoProvider holder{&client};
    QString soFar;
    for (qsizetype at = 0; at < total; at += piece) {
      soFar += chunk;
      if (byTail) {
        holder.streamTemplateResponse("t1", soFar, "Notes");
      } else {
        holder.updateStreamingTemplateResponse("t1", soFar, "Notes");
      }
    }
    benchmark::DoNotOptimize(holder.streamingText("template_t1_streaming"));
  }
  state.SetLabel(byTail ? "new tail only" : "whole text per piece");
}
BENCHMARK(BM_HolderTakesA1MbAnswer)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
