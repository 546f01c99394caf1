// The Ask AI panel's side of a long streamed answer: a 200 kB Markdown
// answer (headings, lists, tables, code, citations) grows by 5,000 pieces,
// one a millisecond of virtual time, as the conversation holder's message
// does, and each piece is handed to the answer bubble as the panel does on
// each notice. Counted: the UI thread's CPU time for the whole answer, the
// bubble's link passes and the Markdown view's renders included, and the
// longest step and the one in which the list's scroll bar first shows (the
// process has drawn text before, and the list is on
// screen before the first piece, as the panel's is). The longest step is
// given in wall time and in the UI thread's CPU time: under load the wall
// time also holds the waits for Qt's paint threads (a large fill is split
// across them). Counted too: the list's scroll bar's repaints, the bubble's
// resizes, the page faults (memory touched for the first time costs;
// the first case run in a process pays for the heap it grows) and the UI
// thread's waits (voluntary context switches: Qt's raster engine hands
// the fills of a tall scroll bar to its paint threads and waits for
// them). The last piece must show. The "again_" figures are the medians
// of three more streams of the same answer in the same case: the heap
// already grown, they leave out the first touch of the answer's memory,
// the part of the first stream's figure that moves most with the machine's load.
// Offscreen. Each figure is also given as a ratio to the floor: one
// cmark-gfm conversion of the whole answer.
//
// Opening a stored answer of 200 kB: the bubble made, laid out and its first
// frame painted. Target: under 100 ms. Also counted: the time until the
// whole answer is in the view (the frames' waits left out).
#include "features/ai_text/MarkdownConverter.h"
#include "features/ai_text/StreamingMarkdownBody.h"
#include "features/ask_ai/widgets/DesktopAssistantMessageBubble.h"
#include "utils/VirtualClock.h"
#include "OffscreenBench.h"

#include <QElapsedTimer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// Counts the events of one kind a widget gets.
class EventCount : public QObject {
 public:
  EventCount(QObject* watched, QEvent::Type type) : type_(type) { watched->installEventFilter(this); }
  int count() const { return count_; }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == type_) ++count_;
    return false;
  }

 private:
  QEvent::Type type_;
  int count_ = 0;
};

constexpr int kPieces = 5000;
constexpr int kAnswerChars = 200 * 1024;

QString markdownAnswer() {
  const QString section = QStringLiteral(
      "## Decisions from the review\n\n"
      "The team agreed to ship the new onboarding flow [ \u2197 ](0a1b2c3d-0000-4abc-8def-0123456789ab@65) and "
      "engineering starts on the remaining screens at [01:05](65).\n\n"
      "- **Owner**: Dana, with `feature_flags` kept on for beta users\n"
      "- Risks: the _export_ path and the pricing notes\n\n"
      "| Topic | Owner | Due |\n|---|---|---|\n| Onboarding | Dana | Fri |\n| Pricing | Lee | Mon |\n\n"
      "```\nconst flag = true;\n```\n\n");
  QString out;
  while (out.size() < kAnswerChars) out += section;
  return out.left(kAnswerChars);
}

// The cmark-gfm floor: one conversion of the text, in ms (best of a few).
double conversionMs(const QString& markdown) {
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    QElapsedTimer timer;
    timer.start();
    benchmark::DoNotOptimize(app::MarkdownConverter::toHtml(markdown));
    best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
  }
  return best;
}

// One stream of the answer through a bubble in a list, as counted.
struct StreamFigures {
  double cpuMs = 0;
  double longestMs = 0;
  double longestCpuMs = 0;
  double barStepMs = 0;  // the step in which the list's scroll bar first shows
  double barStepCpuMs = 0;
  long faults = 0;
  long waits = 0;
  int renders = 0;
  int barPaints = 0;
  int bubbleResizes = 0;
  bool lastShown = false;
};

StreamFigures streamThroughTheBubble(const QString& answer, app::VirtualClock& clock, bool inColumn) {
  const qsizetype step = answer.size() / kPieces;
  StreamFigures figures;
  // In a scrolling list as the panel shows it: only the visible part is painted.
  QScrollArea list;
  list.setWidgetResizable(true);
  list.resize(640, 800);
  auto* owned = new app::DesktopAssistantMessageBubble(app::DesktopAssistantMessageBubble::Args{});
  app::DesktopAssistantMessageBubble& bubble = *owned;
  if (inColumn) {
    // As the panel holds it: in a column with a stretch below.
    auto* holder = new QWidget;
    holder->setAttribute(Qt::WA_StaticContents);
    auto* column = new QVBoxLayout(holder);
    column->addWidget(owned);
    column->addStretch(1);
    list.setWidget(holder);
  } else {
    list.setWidget(owned);
  }
  list.show();
  QCoreApplication::processEvents();  // the list's first frame
  const EventCount barPainted(list.verticalScrollBar(), QEvent::Paint);
  const EventCount bubbleResized(owned, QEvent::Resize);
  QString content;  // the holder's message
  QElapsedTimer timer;
  rusage usageBefore{};
  getrusage(RUSAGE_THREAD, &usageBefore);
  const double before = offscreenbench::threadCpuMs();
  double stepStart = before;
  bool barShown = false;
  for (qsizetype at = 0; at < answer.size(); at += step) {
    timer.start();
    content.append(QStringView(answer).mid(at, step));
    bubble.setContent(content);
    clock.advance(std::chrono::milliseconds(1));
    QCoreApplication::processEvents();
    figures.longestMs = std::max(figures.longestMs, double(timer.nsecsElapsed()) / 1e6);
    const double now = offscreenbench::threadCpuMs();
    figures.longestCpuMs = std::max(figures.longestCpuMs, now - stepStart);
    if (!barShown && list.verticalScrollBar()->isVisible()) {
      barShown = true;
      figures.barStepMs = double(timer.nsecsElapsed()) / 1e6;
      figures.barStepCpuMs = now - stepStart;
    }
    stepStart = now;
  }
  bubble.flush();
  figures.cpuMs = offscreenbench::threadCpuMs() - before;
  rusage usageAfter{};
  getrusage(RUSAGE_THREAD, &usageAfter);
  figures.faults = usageAfter.ru_minflt - usageBefore.ru_minflt;
  figures.waits = usageAfter.ru_nvcsw - usageBefore.ru_nvcsw;
  figures.renders = bubble.body()->renderCount();
  figures.barPaints = barPainted.count();
  figures.bubbleResizes = bubbleResized.count();
  figures.lastShown = bubble.copyText() == answer && bubble.body()->markdown() == bubble.shownMarkdown();
  return figures;
}

void BM_AnswerThroughTheBubble(benchmark::State& state) {
  const QString answer = markdownAnswer();
  app::VirtualClock clock;
  app::Clock::setCurrent(&clock);
  {
    // The panel has drawn text before an answer streams in (the question, the
    // list): the process's fonts and styles are loaded.
    app::DesktopAssistantMessageBubble::Args args;
    args.content = answer.left(2000);
    app::DesktopAssistantMessageBubble warm(std::move(args));
    warm.resize(640, 800);
    benchmark::DoNotOptimize(warm.grab());
  }
  StreamFigures first;
  StreamFigures again;
  for (auto _ : state) {
    first = streamThroughTheBubble(answer, clock, state.range(0) != 0);
    // The same answer three times more, the median taken: the heap has grown
    // to the answer's size once, so these streams touch almost no new
    // memory (the first stream's extra is the first touch of its pages, the
    // answer's copies doubling, which costs much system time on this machine
    // and varies with its load), and one stream slowed by a neighbour's
    // burst does not make the figure.
    std::vector<StreamFigures> more;
    for (int i = 0; i < 3; ++i) more.push_back(streamThroughTheBubble(answer, clock, state.range(0) != 0));
    const auto median = [&more](double StreamFigures::*figure) {
      std::vector<double> values;
      for (const StreamFigures& f : more) values.push_back(f.*figure);
      std::sort(values.begin(), values.end());
      return values[values.size() / 2];
    };
    again.cpuMs = median(&StreamFigures::cpuMs);
    again.longestMs = median(&StreamFigures::longestMs);
    again.longestCpuMs = median(&StreamFigures::longestCpuMs);
    again.faults = std::max_element(more.begin(), more.end(), [](const StreamFigures& a, const StreamFigures& b) {
                     return a.faults < b.faults;
                   })->faults;
    again.lastShown = std::all_of(more.begin(), more.end(), [](const StreamFigures& f) { return f.lastShown; });
  }
  app::Clock::setCurrent(nullptr);
  const double floorMs = conversionMs(answer);
  state.counters["ui_cpu_ms"] = first.cpuMs;
  state.counters["floor_ms"] = floorMs;
  state.counters["ui_cpu_x_floor"] = first.cpuMs / floorMs;
  state.counters["longest_step_ms"] = first.longestMs;
  state.counters["longest_step_cpu_ms"] = first.longestCpuMs;
  state.counters["bar_step_ms"] = first.barStepMs;
  state.counters["bar_step_cpu_ms"] = first.barStepCpuMs;
  state.counters["page_faults"] = double(first.faults);
  state.counters["ui_waits"] = double(first.waits);
  state.counters["renders"] = first.renders;
  state.counters["bar_paints"] = first.barPaints;
  state.counters["bubble_resizes"] = first.bubbleResizes;
  state.counters["again_ui_cpu_ms"] = again.cpuMs;
  state.counters["again_longest_step_ms"] = again.longestMs;
  state.counters["again_longest_step_cpu_ms"] = again.longestCpuMs;
  state.counters["again_page_faults_most"] = double(again.faults);
  state.counters["last_piece_shown"] = first.lastShown && again.lastShown ? 1 : 0;
  state.SetLabel(state.range(0) != 0 ? "in a column" : "alone in the list");
}
BENCHMARK(BM_AnswerThroughTheBubble)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_OpenStoredAnswer(benchmark::State& state) {
  const QString answer = markdownAnswer();
  double firstFrameMs = 0;
  double warmFrameMs = 1e9;  // the best: fonts and styles already loaded
  double wholeMs = 0;
  bool shownWhole = true;
  for (auto _ : state) {
    QScrollArea list;
    list.setWidgetResizable(true);
    list.resize(640, 800);
    QElapsedTimer timer;
    timer.start();
    app::DesktopAssistantMessageBubble::Args args;
    args.content = answer;
    // As the panel holds its answers: a column with a stretch below them.
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    auto* bubble = new app::DesktopAssistantMessageBubble(std::move(args), holder);
    column->addWidget(bubble);
    column->addStretch(1);
    list.setWidget(holder);
    list.show();
    // The view renders its first frame's share at once; the layout's requests are answered.
    QCoreApplication::sendPostedEvents();
    benchmark::DoNotOptimize(list.grab());  // the first frame with the answer
    firstFrameMs = std::max(firstFrameMs, double(timer.nsecsElapsed()) / 1e6);
    warmFrameMs = std::min(warmFrameMs, double(timer.nsecsElapsed()) / 1e6);
    // The rest, without the frames' waits between.
    bubble->flush();
    QCoreApplication::sendPostedEvents();
    benchmark::DoNotOptimize(list.grab());
    wholeMs = std::max(wholeMs, double(timer.nsecsElapsed()) / 1e6);
    shownWhole = shownWhole && !bubble->body()->hasPendingRender() &&
                 bubble->body()->toPlainText().endsWith(answer.right(6));  // " and e": plain words
  }
  const double floorMs = conversionMs(answer);
  state.counters["first_frame_ms"] = firstFrameMs;
  state.counters["first_frame_warm_ms"] = warmFrameMs;
  state.counters["whole_ms"] = wholeMs;
  state.counters["shown_whole"] = shownWhole ? 1 : 0;
  state.counters["floor_ms"] = floorMs;
  state.counters["first_frame_x_floor"] = firstFrameMs / floorMs;
}
BENCHMARK(BM_OpenStoredAnswer)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return offscreenbench::run(argc, argv); }
