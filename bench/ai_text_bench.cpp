// The Markdown view's work for one streamed chunk: the whole answer parsed
// (paragraph repair, cmark-gfm to HTML) and laid out at 600 pixels, at 2k,
// 10k and 40k characters of a typical answer (headings, lists, a table,
// code, time-stamp and citation links). Target: at most 16 ms at 10k.
//
// A 40k answer streamed in 40-character chunks into StreamingMarkdownBody,
// a chunk every 5 ms (the view renders at most once a frame): the longest
// render is the longest frame. Target: every frame under 50 ms. Offscreen.
// Also with a footnote in each section, and the whole stream's time against
// one whole conversion a render.
// The parts of one render are measured on their own too: the conversion,
// Qt's HTML import, the whole view's render of a whole answer (import and
// layout), one streamed step at 10k and 40k, a stream's pieces there, and
// the pieces of one kind of open block (table, list, code, paragraph).
#include "features/ai_text/AnswerLinks.h"
#include "features/ai_text/MarkdownConverter.h"
#include "features/ai_text/StreamingMarkdownBody.h"
#include "features/ai_text/TextFormatter.h"
#include "utils/VirtualClock.h"
#include "OffscreenBench.h"

#include <QElapsedTimer>
#include <QTextDocument>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

namespace {

QString answerOf(int characters) {
  const QString section = QStringLiteral(
      "## Decisions from the review\n\n"
      "The team agreed to ship the new onboarding flow.Next week the design is frozen [01:05](65) and "
      "engineering starts on the remaining screens [\u2192](312).\n\n"
      "- **Owner**: Dana, with `feature_flags` kept on for beta users\n"
      "- Risks: the _export_ path and the [Design review](0a1b2c3d-0000-4abc-8def-0123456789ab@120) notes\n"
      "- [ ] Follow up on pricing\n\n"
      "| Topic | Owner | Due |\n|---|---|---|\n| Onboarding | Dana | Fri |\n| Pricing | Lee | Mon |\n\n"
      "```\nconst flag = true;\n```\n\n"
      "> A quote from the call:\n> keep it simple.\n\n");
  QString out = QStringLiteral("# Meeting summary\n\n");
  while (out.size() < characters) out += section;
  return out.left(characters);
}

// The floor: the fastest of `runs` cmark-gfm conversions of `markdown`.
double conversionMs(const QString& markdown, int runs) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    QElapsedTimer timer;
    timer.start();
    benchmark::DoNotOptimize(app::MarkdownConverter::toHtml(markdown));
    best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
  }
  return best;
}

void layOut(QTextDocument& doc, const QString& markdown) {
  doc.setHtml(app::MarkdownConverter::toHtml(app::MarkdownConverter::fixMissingParagraphBreaks(
                                              app::AnswerLinks::rewriteAnswerLinks(markdown)))
                  .trimmed());
  doc.setTextWidth(600);
  benchmark::DoNotOptimize(doc.size());
}

void BM_ParseAndLayoutPerChunk(benchmark::State& state) {
  const QString markdown = answerOf(int(state.range(0)));
  QTextDocument doc;
  doc.setDefaultStyleSheet(app::StreamingMarkdownBody::answerStyleSheet(app::themeFor(app::Theme::Brightness::light)));
  for (auto _ : state) layOut(doc, markdown);
  state.SetLabel(QStringLiteral("%1 chars").arg(markdown.size()).toStdString());
}
BENCHMARK(BM_ParseAndLayoutPerChunk)->Arg(2000)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_ConvertOnly(benchmark::State& state) {
  const QString markdown = answerOf(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(app::MarkdownConverter::toHtml(markdown));
}
BENCHMARK(BM_ConvertOnly)->Arg(40000)->Unit(benchmark::kMillisecond);

void BM_SetHtmlOnly(benchmark::State& state) {
  const QString html = app::MarkdownConverter::toHtml(answerOf(int(state.range(0))));
  QTextDocument doc;
  for (auto _ : state) doc.setHtml(html);
}
BENCHMARK(BM_SetHtmlOnly)->Arg(40000)->Unit(benchmark::kMillisecond);

// A whole answer shown at once (a stored one, or a new text that is not the
// shown one's continuation): every block imported and laid out.
void BM_BodyRenderOnly(benchmark::State& state) {
  const QString markdown = answerOf(int(state.range(0)));
  app::StreamingMarkdownBody body;
  body.resize(600, 100);
  body.show();
  int n = 0;
  for (auto _ : state) {
    body.setMarkdown(QString(n++ % 2, u'x') + markdown);
    body.flush();
  }
}
BENCHMARK(BM_BodyRenderOnly)->Arg(40000)->Unit(benchmark::kMillisecond);

// One streamed step at the end of a 10k or a 40k answer: the last block
// grows by " and more" and is cut back to what it was, in turn (the two
// texts are made before; a cut is no piece of a stream, the next bench has
// only pieces). The floor: one cmark-gfm conversion of that open block. Target: at
// most 3x the floor, the 40k step within 1.5x of the 10k one. Beside it what
// Qt's own import and layout of that block cost (qt_x_floor).
void BM_BodyStreamStep(benchmark::State& state) {
  const QString markdown = answerOf(int(state.range(0)));
  const QString more = markdown + QStringLiteral(" and more");
  // In a window as the answers' views are, not a window of its own, with
  // its end in sight (so the open block is laid out).
  QWidget window;
  window.resize(600, 100);
  auto* body = new app::StreamingMarkdownBody(&window);
  body->resize(600, 100);
  window.show();
  body->setMarkdown(markdown);
  body->flush();
  body->move(0, window.height() - body->height());
  int n = 0;
  double totalMs = 0;
  double cpuMs = 0;
  QElapsedTimer step;
  for (auto _ : state) {
    step.start();
    const double cpu = offscreenbench::threadCpuMs();
    body->setMarkdown(n++ % 2 ? more : markdown);
    body->flush();
    cpuMs += offscreenbench::threadCpuMs() - cpu;
    totalMs += double(step.nsecsElapsed()) / 1e6;
  }
  const QString open = markdown.mid(markdown.lastIndexOf(QLatin1String("\n\n")) + 2) + QStringLiteral(" and more");
  const double floorMs = conversionMs(open, 20);
  // What Qt alone costs for the open block: its HTML imported into a
  // document kept for it (the sheet parsed before) and laid out.
  const QString openHtml = app::MarkdownConverter::toHtml(open).trimmed();
  QTextDocument qtDoc;
  qtDoc.setDefaultFont(body->font());
  qtDoc.setDefaultStyleSheet(app::StreamingMarkdownBody::answerStyleSheet(app::themeFor(app::Theme::Brightness::light)));
  double qtMs = 1e9;
  for (int i = 0; i < 20; ++i) {
    QElapsedTimer timer;
    timer.start();
    qtDoc.setHtml(openHtml);
    qtDoc.setTextWidth(600);
    benchmark::DoNotOptimize(qtDoc.size());
    qtMs = std::min(qtMs, double(timer.nsecsElapsed()) / 1e6);
  }
  state.counters["floor_ms"] = floorMs;
  state.counters["qt_import_layout_ms"] = qtMs;
  state.counters["step_ms"] = totalMs / double(state.iterations());
  state.counters["step_x_floor"] = totalMs / double(state.iterations()) / floorMs;
  state.counters["step_cpu_x_floor"] = cpuMs / double(state.iterations()) / floorMs;
  state.counters["qt_x_floor"] = qtMs / floorMs;
  state.SetLabel(QStringLiteral("%1 chars").arg(markdown.size()).toStdString());
}
BENCHMARK(BM_BodyStreamStep)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

// The texts of a stream: `full` from `start` on, in pieces of 2-12 characters.
std::vector<QString> piecesOf(const QString& full, qsizetype start, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> size(2, 12);
  std::vector<QString> texts;
  for (qsizetype at = start; at < full.size();) {
    at = std::min(full.size(), at + size(random));
    texts.push_back(full.left(at));
  }
  return texts;
}

// A view in a window as the answers' views are, fed a stream's pieces one
// render each, handed on as the answers' bubbles hand theirs (with how much
// of the text is kept), its end kept in sight as a list that follows the
// stream keeps it. Steps in the UI thread's CPU time: on a loaded machine
// the wall time of a step of some microseconds is mostly the wait for a core.
struct PieceStream {
  QWidget window;
  app::StreamingMarkdownBody* body = new app::StreamingMarkdownBody(&window);
  double totalMs = 0;
  double longestMs = 0;
  qint64 pieces = 0;
  // When given (one for each text): after each render, one conversion of
  // this text, timed in the caches the render left.
  const std::vector<QString>* afterRender = nullptr;
  double afterRenderMs = 0;

  PieceStream() {
    window.resize(600, 100);
    body->resize(600, 100);
    window.show();
  }
  void run(const QString& full, qsizetype start, const std::vector<QString>& texts) {
    body->setMarkdown(full.left(start));
    body->flush();
    body->move(0, window.height() - body->height());
    qsizetype kept = start;
    for (const QString& text : texts) {
      const double before = offscreenbench::threadCpuMs();
      body->setMarkdown(text, kept);
      body->flush();
      body->move(0, window.height() - body->height());
      const double ms = offscreenbench::threadCpuMs() - before;
      totalMs += ms;
      longestMs = std::max(longestMs, ms);
      kept = text.size();
      if (afterRender) {
        const double start = offscreenbench::threadCpuMs();
        benchmark::DoNotOptimize(app::MarkdownConverter::toHtml((*afterRender)[std::size_t(&text - texts.data())]));
        afterRenderMs += offscreenbench::threadCpuMs() - start;
      }
      ++pieces;
    }
  }
};

// A stream as it comes: the 1,000 characters after the first 10k or 40k of
// the answer, in pieces of 2-12 characters, one render each, handed on as
// the answers' bubbles hand theirs (with how much of the text is kept),
// the view's end kept in sight as a list that follows the stream keeps it.
// Per piece: the view's step against the floor, one cmark-gfm conversion of
// that piece's open block (the text from the start of its last top-level
// block). Target: at most 3x, the 40k figure within 1.5x of the 10k one.
// Beside it what Qt's layout alone of those open blocks costs (qt_layout_x_floor),
// and the floor's conversion done right after each render instead, in the
// caches the render left (floor_after_render_x_floor, in CPU time). A
// profile of this bench also holds the whole answer's conversion that each
// run starts with (a third of it at 40k): leave it out for a piece's shares.
QString answerWithNotesOf(int characters);

void streamPieces(benchmark::State& state, const QString& full, int start) {
  const std::vector<QString> texts = piecesOf(full, start, 5);
  double floorMs = 0;
  std::vector<QString> opens;
  // What Qt alone costs to lay out each piece's open block again (its
  // HTML imported before, into a document of the view's sheet).
  double qtLayoutMs = 0;
  QTextDocument qtDoc;
  qtDoc.setDefaultStyleSheet(app::StreamingMarkdownBody::answerStyleSheet(app::themeFor(app::Theme::Brightness::light)));
  for (const QString& text : texts) {
    const QList<app::MarkdownConverter::HtmlBlock> blocks = app::MarkdownConverter::toHtmlBlocks(text);
    int line = 1;
    for (const auto& block : blocks) {
      if (block.startLine > 0) line = block.startLine;
    }
    qsizetype offset = 0;
    for (int l = 1; l < line; ++l) offset = text.indexOf(u'\n', offset) + 1;
    floorMs += conversionMs(text.mid(offset), 5);
    opens.push_back(text.mid(offset));
    qtDoc.setHtml(app::MarkdownConverter::toHtml(text.mid(offset)).trimmed());
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
      QElapsedTimer timer;
      timer.start();
      qtDoc.setTextWidth(600 + i % 2);
      benchmark::DoNotOptimize(qtDoc.size());
      best = std::min(best, double(timer.nsecsElapsed()) / 1e6);
    }
    qtLayoutMs += best;
  }
  PieceStream stream;
  for (auto _ : state) stream.run(full, start, texts);
  const double stepMs = stream.totalMs / double(stream.pieces);
  const double longestMs = stream.longestMs;
  // Apart, so that its conversions leave the timed renders' caches alone.
  PieceStream probe;
  probe.afterRender = &opens;
  for (int i = 0; i < 3; ++i) probe.run(full, start, texts);
  const double floorPerPieceMs = floorMs / double(texts.size());
  state.counters["pieces"] = double(texts.size());
  state.counters["floor_ms"] = floorPerPieceMs;
  state.counters["step_cpu_ms"] = stepMs;
  state.counters["longest_step_cpu_ms"] = longestMs;
  state.counters["step_x_floor"] = stepMs / floorPerPieceMs;
  state.counters["qt_layout_x_floor"] = qtLayoutMs / floorMs;
  state.counters["floor_after_render_x_floor"] = probe.afterRenderMs / double(probe.pieces) / floorPerPieceMs;
  state.SetLabel(QStringLiteral("%1 chars").arg(start).toStdString());
}
void BM_BodyStreamPieces(benchmark::State& state) {
  const int start = int(state.range(0));
  streamPieces(state, answerOf(start + 1000), start);
}
BENCHMARK(BM_BodyStreamPieces)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

// The same with a footnote in each section, defined right after it.
void BM_BodyStreamPiecesWithNotes(benchmark::State& state) {
  const int start = int(state.range(0));
  streamPieces(state, answerWithNotesOf(start + 1000), start);
}
BENCHMARK(BM_BodyStreamPiecesWithNotes)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

// One kind of open block streamed on its own: a table (cells and rows), a
// list (items), a block of code (lines), a paragraph (words) or one with
// bold, code and links closing every few words, 2,000
// characters of it shown, then the next 1,000 in pieces of 2-12 characters,
// one render each, the view's end in sight. Per piece: the UI thread's CPU
// time, and against one cmark-gfm conversion of the open block.
QString blockOfKind(int kind, int characters) {
  QString out;
  for (int i = 0; out.size() < characters; ++i) {
    switch (kind) {
      case 0:
        if (i == 0) out += QStringLiteral("| Topic | Owner | Due |\n|---|---|---|\n");
        out += QStringLiteral("| Onboarding %1 | Dana | Fri |\n").arg(i);
        break;
      case 1: out += QStringLiteral("- Follow up on the pricing notes, item %1\n").arg(i); break;
      case 2:
        if (i == 0) out += QStringLiteral("```\n");
        out += QStringLiteral("const flag%1 = check(value, %1);\n").arg(i);
        break;
      case 3: out += QStringLiteral("The team agreed to ship the flow %1 next week. ").arg(i); break;
      default:
        out += QStringLiteral("The team agreed on **flow %1** with `flag_%1` and [its notes](https://example.test/%1). ").arg(i);
        break;
    }
  }
  return out;
}

void BM_BodyStreamPiecesOfOneKind(benchmark::State& state) {
  const int kind = int(state.range(0));
  const QString full = blockOfKind(kind, 3000);
  const qsizetype start = 2000;
  const std::vector<QString> texts = piecesOf(full, start, 7);
  double floorMs = 0;
  for (const QString& text : texts) floorMs += conversionMs(text, 3);
  PieceStream stream;
  for (auto _ : state) stream.run(full, start, texts);
  const double stepMs = stream.totalMs / double(stream.pieces);
  state.counters["step_cpu_ms"] = stepMs;
  state.counters["floor_ms"] = floorMs / double(texts.size());
  state.counters["step_x_floor"] = stepMs / (floorMs / double(texts.size()));
  static const char* kinds[] = {"table", "list", "code", "paragraph", "formatted paragraph"};
  state.SetLabel(kinds[kind]);
}
BENCHMARK(BM_BodyStreamPiecesOfOneKind)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// One unbroken word of 128 KiB or 1 MiB in an answer, shown whole: the soft
// breaks keep its layout linear. Target: under 1 s for 1 MiB.
void BM_BodyRenderOfOneUnbrokenWord(benchmark::State& state) {
  const QString word(int(state.range(0)), u'w');
  app::StreamingMarkdownBody body;
  body.resize(600, 100);
  body.show();
  int n = 0;
  for (auto _ : state) {
    body.setMarkdown(QString(n++ % 2, u'x') + word);
    body.flush();
  }
  state.SetLabel(QStringLiteral("%1 KiB").arg(word.size() / 1024).toStdString());
}
BENCHMARK(BM_BodyRenderOfOneUnbrokenWord)->Arg(128 * 1024)->Arg(1024 * 1024)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_CopyFormatting(benchmark::State& state) {
  const QString markdown = answerOf(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(app::TextFormatter::markdownToFormattedText(markdown));
}
BENCHMARK(BM_CopyFormatting)->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

// The same answer with a footnote in each section, defined right after it
// (arg 1): every definition but the last comes before the text still open.
QString answerWithNotesOf(int characters) {
  const QString plain = answerOf(characters);
  const QString quote = QStringLiteral("keep it simple.");
  QString out;
  int note = 0;
  for (qsizetype at = 0;;) {
    const qsizetype found = plain.indexOf(quote, at);
    if (found < 0) {
      out += QStringView(plain).mid(at);
      break;
    }
    ++note;
    out += plain.mid(at, found - at) + quote +
           QStringLiteral("[^%1]\n\n[^%1]: Note %1 of the call, by [Dana](https://example.test/d).").arg(note);
    at = found + quote.size();
  }
  return out.left(characters);
}

void BM_Streaming40kLongestFrame(benchmark::State& state) {
  const QString markdown = state.range(0) ? answerWithNotesOf(40000) : answerOf(40000);
  app::VirtualClock clock;
  app::Clock::setCurrent(&clock);
  for (auto _ : state) {
    app::StreamingMarkdownBody body;
    body.resize(600, 100);
    body.show();
    std::vector<double> frames;  // ms of each step that rendered
    QElapsedTimer timer;
    double totalMs = 0;
    for (qsizetype at = 40; at <= markdown.size(); at += 40) {
      const int before = body.renderCount();
      timer.start();
      body.setMarkdown(markdown.left(at));
      clock.advance(std::chrono::milliseconds(5));
      const double ms = double(timer.nsecsElapsed()) / 1e6;
      totalMs += ms;
      if (body.renderCount() != before) frames.push_back(ms);
    }
    body.flush();
    std::sort(frames.begin(), frames.end());
    state.counters["renders"] = body.renderCount();
    state.counters["total_ms"] = totalMs;
    // The floor: one cmark-gfm conversion of the whole answer a render.
    QElapsedTimer floor;
    floor.start();
    benchmark::DoNotOptimize(app::MarkdownConverter::toHtml(markdown));
    state.counters["total_x_whole_conversion_a_render"] =
        totalMs / (double(floor.nsecsElapsed()) / 1e6 * body.renderCount());
    state.counters["median_frame_ms"] = frames[frames.size() / 2];
    state.counters["p95_frame_ms"] = frames[frames.size() * 95 / 100];
    state.counters["longest_frame_ms"] = frames.back();
    state.counters["frames_over_50ms"] = double(std::count_if(frames.begin(), frames.end(), [](double f) { return f > 50; }));
  }
  app::Clock::setCurrent(nullptr);
}
BENCHMARK(BM_Streaming40kLongestFrame)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return offscreenbench::run(argc, argv); }
