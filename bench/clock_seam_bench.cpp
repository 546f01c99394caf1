// The system clock's single shots, as a stream uses them: each turn of a
// running event loop (a piece of an answer) starts one, and it is either
// cancelled before it fires (a newer piece re-arms it) or fired on a later
// turn (the piece that ends a gap). Counted: the UI thread's CPU time per
// single shot, less the turns of a loop that starts nothing; also the events
// the application delivers per single shot (a timer that is an object of
// its own is deleted later: one more event and wake-up each).
#include "timing/SystemClock.h"
#include "OffscreenBench.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>

namespace {

constexpr int kTurns = 20000;

enum class Use { none, cancelled, fired };

class EventTally : public QObject {
 public:
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Timer events come to every object that runs a timer, old or new.
    if (event->type() != QEvent::Timer) ++count;
    return false;
  }
};

struct Turns {
  double cpuMs = 0;
  int events = 0;
  int shots = 0;
};

// `kTurns` turns of a running loop, each from the loop itself.
Turns runTurns(timing::SystemClock& clock, Use use) {
  EventTally tally;
  QCoreApplication::instance()->installEventFilter(&tally);
  QEventLoop loop;
  QTimer tick;
  tick.setInterval(0);
  std::optional<timing::ClockTimer> armed;
  int turn = 0;
  int shots = 0;
  const double before = offscreenbench::threadCpuMs();
  QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
    if (use == Use::cancelled) {
      armed = clock.singleShot(std::chrono::milliseconds(16), [] {});
      armed.reset();
      ++shots;
    } else if (use == Use::fired && !(armed && armed->isActive())) {
      armed = clock.singleShot(std::chrono::milliseconds(0), [] {});
      ++shots;
    }
    if (++turn == kTurns) {
      tick.stop();
      armed.reset();
      loop.quit();
    }
  });
  tick.start();
  loop.exec();
  // What the last turns left behind is delivered too.
  QEventLoop after;
  QTimer::singleShot(0, &after, &QEventLoop::quit);
  after.exec();
  Turns out;
  out.cpuMs = offscreenbench::threadCpuMs() - before;
  QCoreApplication::instance()->removeEventFilter(&tally);
  out.events = tally.count;
  out.shots = shots;
  return out;
}

void BM_SystemClockSingleShot(benchmark::State& state) {
  const Use use = state.range(0) == 0 ? Use::cancelled : Use::fired;
  timing::SystemClock clock;
  runTurns(clock, use);  // the first run's allocations
  Turns with;
  Turns without;
  for (auto _ : state) {
    with = runTurns(clock, use);
    without = runTurns(clock, Use::none);
  }
  state.counters["us_per_turn"] = with.cpuMs * 1e3 / kTurns;
  state.counters["us_per_turn_plain"] = without.cpuMs * 1e3 / kTurns;
  state.counters["us_per_single_shot"] = (with.cpuMs - without.cpuMs) * 1e3 / std::max(1, with.shots);
  state.counters["single_shots"] = with.shots;
  state.counters["events_per_single_shot"] = double(with.events - without.events) / std::max(1, with.shots);
  state.SetLabel(use == Use::cancelled ? "started and cancelled" : "started and fired");
}
BENCHMARK(BM_SystemClockSingleShot)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return offscreenbench::run(argc, argv); }
