// The dictation panel under a fast partial transcription: 20 text updates a
// second for 60 s of virtual time, each a few words longer than the last
// with the odd revision, laid out and painted on the main thread.
// Target: under 1 ms of main-thread time per accepted update, and no resize
// of the window while the number of display lines stays the same.
#include "OffscreenBench.h"
#include "runner/hud/DictationHUDPanel.h"
#include "runner/hud/HUDFloatingPanel.h"
#include "runner/support/RunnerSettings.h"
#include "timing/VirtualClock.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace std::chrono_literals;

void drain() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

void BM_DictationTwentyUpdatesASecondForAMinute(benchmark::State& state) {
  const QStringList vocabulary = QStringLiteral(
      "so the plan for next week is to move the launch review to thursday and ask the design team for the final "
      "screens before we send anything to the customer")
                                     .split(QLatin1Char(' '));
  double perUpdateUs = 0;
  int unexpectedResizes = 0, accepted = 0;
  for (auto _ : state) {
    timing::VirtualClock clock;
    timing::Clock::setCurrent(&clock);
    runner::RunnerSettings settings;
    runner::DictationHUDPanel hud(settings);
    hud.showHUD(false);
    drain();
    clock.advance(120ms);
    drain();
    QStringList words;
    qint64 busyNs = 0;
    accepted = 0;
    int linesBefore = int(hud.displayLines().size());
    int resizesBefore = hud.resizes();
    for (int i = 0; i < 20 * 60; ++i) {
      clock.advance(50ms);
      words.append(vocabulary[i % vocabulary.size()]);
      if (i % 7 == 6) words[words.size() - 2] = QStringLiteral("revised");  // a partial that changes its mind
      const QString text = words.join(QLatin1Char(' '));
      const auto start = std::chrono::steady_clock::now();
      const int refreshes = hud.refreshes();
      hud.updateTranscriptionText(text);
      drain();
      busyNs += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
      if (hud.refreshes() != refreshes) ++accepted;
      const int lines = int(hud.displayLines().size());
      if (lines == linesBefore && hud.resizes() != resizesBefore) ++unexpectedResizes;
      linesBefore = lines;
      resizesBefore = hud.resizes();
    }
    perUpdateUs = accepted ? double(busyNs) / 1000.0 / accepted : 0;
    timing::Clock::setCurrent(nullptr);
  }
  state.counters["us_per_accepted_update"] = perUpdateUs;
  state.counters["accepted_updates"] = accepted;
  state.counters["resizes_without_line_change"] = unexpectedResizes;
}
BENCHMARK(BM_DictationTwentyUpdatesASecondForAMinute)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return offscreenbench::run(argc, argv); }
