// One paint of the recorder's 120-bar waveform at 1200 × 80, as the sheet
// redraws it on every level list (ten a second): the geometry alone, and the
// geometry with the antialiased fill into an ARGB image. Target: a paint
// under 1 ms.
#include "features/voice_recorder/WaveformPainter.h"

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

const QSizeF kCanvas(1200, 80);

// A voice-like list: loud syllables over a quiet floor.
QList<double> speech() {
  QList<double> levels;
  for (int i = 0; i < app::WaveformPainter::kBars; ++i) levels << -60.0 + 55.0 * std::abs(std::sin(i / 7.0));
  return levels;
}

void BM_WaveformGeometry(benchmark::State& state) {
  const QList<double> levels = speech();
  for (auto _ : state) benchmark::DoNotOptimize(app::WaveformPainter::bars(levels, kCanvas));
}
BENCHMARK(BM_WaveformGeometry)->Unit(benchmark::kMicrosecond);

void BM_WaveformPaint(benchmark::State& state) {
  const QList<double> levels = speech();
  QImage image(kCanvas.toSize(), QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    image.fill(Qt::transparent);
    QPainter painter(&image);
    app::WaveformPainter::paint(painter, kCanvas, levels, false, QColor(0x9E, 0x9E, 0x9E));
    painter.end();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WaveformPaint)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
