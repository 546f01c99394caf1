// The recording chat's streamed answer: a 40 KB answer arriving in 800
// chunks, 10 ms apart, through the answer bubble (the four link passes and
// the Markdown view) on virtual time, the bubble in a scrolling list as
// the chat shows it. Each step's work is one UI-thread turn. Targets: no step over 16 ms; at most 30 renders a second; the last
// chunk always shown. Offscreen. Also counted: each turn's UI-thread CPU
// time and the UI thread's waits (voluntary context switches), which tell
// a long turn that worked from one that waited (the turn figures are the
// last iteration's; the first in a process also loads the fonts). The floor: the naive way, cmark-gfm
// re-converting the whole text so far on every chunk; target: at most 0.3x it.
//
// The same through the Ask AI conversation sheet's message bubble.
//
// Keeping in step with the host: a rebuild with 500 stored messages, equal
// to the last ones (the common case) and with the last one changed.
// Target: under 2 ms.
//
// Opening a chat of 500 stored messages with its full view: construction,
// layout and the first paint. Targets: under 100 ms; no entrance animation
// held for messages that were there from the start.
#include "features/ai_text/ChatMessageBubble.h"
#include "features/ai_text/MarkdownConverter.h"
#include "features/ai_text/StreamingMarkdownBody.h"
#include "features/chat/ChatAnswerBubble.h"
#include "features/chat/ChatInterface.h"
#include "features/chat/ChatInterfaceView.h"
#include "features/chat/ChatTimestampLinks.h"
#include "utils/VirtualClock.h"
#include "OffscreenBench.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QScrollArea>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

QString answerOf(int characters) {
  const QString section = QStringLiteral(
      "## What was decided\n\n"
      "At 12:34 the team agreed to ship [the flow](1:05) and to freeze design [\u2192](->3:10) next week. "
      "See [review](0a1b2c3d-0000-4abc-8def-0123456789ab@120) and 1:02:03 for the pricing talk.\n\n"
      "[SCREENSHOT](42)\n"
      "- **Owner**: Dana, `feature_flags` on for beta users\n- Risks: the _export_ path\n\n"
      "| Topic | Owner |\n|---|---|\n| Onboarding | Dana |\n\n");
  QString out;
  while (out.size() < characters) out += section;
  return out.left(characters);
}

// One answer of 40 KB in 800 chunks, 10 ms apart, through `Bubble`:
// `push(bubble, soFar, streaming)` hands a piece on, `shown(bubble, answer)`
// tells whether the whole answer is what the bubble shows at the end.
template <typename Bubble, typename Make, typename Push, typename Shown>
void streamAnswer(benchmark::State& state, Make make, Push push, Shown shown) {
  const QString answer = answerOf(40000);
  const qsizetype step = answer.size() / 800;
  app::VirtualClock clock;
  app::Clock::setCurrent(&clock);
  double cpuMs = 0;
  for (auto _ : state) {
    // In a scrolling list as the chat shows it: only the visible part is painted.
    QScrollArea list;
    list.setWidgetResizable(true);
    list.resize(640, 800);
    Bubble* owned = make();
    Bubble& bubble = *owned;
    list.setWidget(owned);
    list.show();
    std::vector<double> turns;
    double longestCpuMs = 0;
    double pushMs = 0;
    QElapsedTimer timer;
    qint64 virtualMs = 0;
    const double cpuBefore = offscreenbench::threadCpuMs();
    rusage usageBefore{};
    getrusage(RUSAGE_THREAD, &usageBefore);
    for (qsizetype at = step; at <= answer.size(); at += step) {
      const QString soFar = answer.left(at);
      timer.start();
      const double turnCpu = offscreenbench::threadCpuMs();
      push(bubble, soFar, true);
      pushMs = std::max(pushMs, double(timer.nsecsElapsed()) / 1e6);
      clock.advance(std::chrono::milliseconds(10));
      QCoreApplication::processEvents();
      turns.push_back(double(timer.nsecsElapsed()) / 1e6);
      longestCpuMs = std::max(longestCpuMs, offscreenbench::threadCpuMs() - turnCpu);
      virtualMs += 10;
    }
    timer.start();
    push(bubble, answer, false);
    const double finishMs = double(timer.nsecsElapsed()) / 1e6;
    turns.push_back(finishMs);
    cpuMs += offscreenbench::threadCpuMs() - cpuBefore;
    rusage usageAfter{};
    getrusage(RUSAGE_THREAD, &usageAfter);
    const bool lastShown = shown(bubble, answer) && !bubble.body()->hasPendingRender();
    std::sort(turns.begin(), turns.end());
    state.counters["longest_set_message_ms"] = pushMs;
    state.counters["renders"] = bubble.body()->renderCount();
    state.counters["renders_per_s"] = bubble.body()->renderCount() / (double(virtualMs) / 1000.0);
    state.counters["median_turn_ms"] = turns[turns.size() / 2];
    state.counters["p95_turn_ms"] = turns[turns.size() * 95 / 100];
    state.counters["longest_turn_ms"] = turns.back();
    state.counters["longest_turn_cpu_ms"] = longestCpuMs;
    state.counters["ui_waits"] = double(usageAfter.ru_nvcsw - usageBefore.ru_nvcsw);
    // The stream's end: what was still to show, shown at once.
    state.counters["finish_turn_ms"] = finishMs;
    state.counters["turns_over_16ms"] =
        double(std::count_if(turns.begin(), turns.end(), [](double t) { return t > 16; }));
    state.counters["last_chunk_shown"] = lastShown ? 1 : 0;
  }
  app::Clock::setCurrent(nullptr);
  QElapsedTimer naive;
  naive.start();
  for (qsizetype at = step; at <= answer.size(); at += step) {
    benchmark::DoNotOptimize(app::MarkdownConverter::toHtml(answer.left(at)));
  }
  const double floorMs = double(naive.nsecsElapsed()) / 1e6;
  state.counters["ui_cpu_ms"] = cpuMs / double(state.iterations());
  state.counters["naive_floor_ms"] = floorMs;
  state.counters["ui_cpu_x_floor"] = cpuMs / double(state.iterations()) / floorMs;
}

void BM_StreamedAnswer40kIn800Chunks(benchmark::State& state) {
  streamAnswer<app::ChatAnswerBubble>(
      state, [] { return new app::ChatAnswerBubble(app::ChatInterface::message("assistant", ""), true, {}); },
      [](app::ChatAnswerBubble& bubble, const QString& soFar, bool streaming) {
        bubble.setMessage(app::ChatInterface::message("assistant", soFar), streaming);
      },
      [](const app::ChatAnswerBubble& bubble, const QString& answer) {
        return bubble.renderedMarkdown() == app::ChatTimestampLinks::processTimestampLinks(answer);
      });
}
BENCHMARK(BM_StreamedAnswer40kIn800Chunks)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same answer as the Ask AI conversation sheet streams it: one message
// bubble, its whole text handed on with every chunk.
void BM_SheetAnswer40kIn800Chunks(benchmark::State& state) {
  streamAnswer<app::ChatMessageBubble>(
      state,
      [] {
        app::ChatMessageBubble::Args args;
        args.message = {QStringLiteral("assistant"), QString()};
        args.streaming = true;
        return new app::ChatMessageBubble(std::move(args));
      },
      [](app::ChatMessageBubble& bubble, const QString& soFar, bool streaming) {
        bubble.setMessage({QStringLiteral("assistant"), soFar}, streaming);
        return 0;
      },
      [](const app::ChatMessageBubble& bubble, const QString&) {
        return bubble.body()->markdown() == bubble.shownMarkdown();
      });
}
BENCHMARK(BM_SheetAnswer40kIn800Chunks)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LinkPassesOn40k(benchmark::State& state) {
  const QString answer = answerOf(40000);
  for (auto _ : state) benchmark::DoNotOptimize(app::ChatTimestampLinks::processTimestampLinks(answer));
}
BENCHMARK(BM_LinkPassesOn40k)->Unit(benchmark::kMillisecond);

// A list built apart from the other, so no comparison is a shared-data shortcut.
QJsonArray conversation(int n, const QString& lastText) {
  QJsonArray out;
  for (int i = 0; i < n; ++i) {
    const QString text = i == n - 1 ? lastText : QStringLiteral("Message %1 about the 12:34 decision and its owner.").arg(i);
    out.append(app::ChatInterface::message(i % 2 ? "assistant" : "user", text));
  }
  return out;
}

void BM_HostSync500(benchmark::State& state) {
  const bool changed = state.range(0) != 0;
  app::ChatInterface::Inputs first;
  first.recordingId = "rec";
  first.initialMessages = conversation(500, "last");
  app::ChatInterface chat(first, {});
  app::ChatInterface::Inputs next = first;
  for (auto _ : state) {
    state.PauseTiming();
    first.initialMessages = conversation(500, "last");
    chat.updateInputs(first);
    next.initialMessages = conversation(500, changed ? "changed" : "last");
    state.ResumeTiming();
    chat.updateInputs(next);
  }
  state.SetLabel(changed ? "last message changed" : "unchanged");
}
BENCHMARK(BM_HostSync500)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_OpenChat500(benchmark::State& state) {
  app::ChatInterface::Inputs in;
  in.recordingId = "rec";
  in.initialMessages = conversation(500, "last");
  int held = 0;
  for (auto _ : state) {
    QElapsedTimer timer;
    timer.start();
    app::ChatInterface chat(in, {});
    auto* view = new app::ChatInterfaceView(chat, {}, &chat);
    chat.resize(640, 800);
    view->resize(640, 800);
    chat.show();
    view->grab();  // the first frame
    state.counters["first_frame_ms"] = double(timer.nsecsElapsed()) / 1e6;
    held = view->runningEntrances();
  }
  state.counters["entrances_held"] = held;
}
BENCHMARK(BM_OpenChat500)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return offscreenbench::run(argc, argv); }
