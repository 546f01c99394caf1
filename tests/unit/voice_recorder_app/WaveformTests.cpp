// The waveform's geometry and the sheets' clock, as plain functions.
#include "features/voice_recorder/RecordingTimer.h"
#include "features/voice_recorder/WaveformPainter.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using app::WaveformPainter;

namespace {

QList<double> constant(int count, double decibels) { return QList<double>(count, decibels); }

}  // namespace

// A -1 in barHeight or gap means that the row does not check that value. Each row still needs 120
// bars, 2 wide, centred vertically and reaching from edge to edge. The gap is what is left over,
// shared by 119 spaces: (240 - 240) / 119 = 0 and (359 - 240) / 119 = 1. With H = 80, 0 dB gives
// 76 and -60 dB gives 3.8; a list without exactly 120 levels draws each bar at that floor.
TEST(WaveformGeometry, BarsForEachCanvasAndLevelList) {
  struct Row {
    const char* name;
    QList<double> levels;
    QSizeF size;
    double barHeight;   // of every bar
    double gap;         // between neighbours
  };
  const double h = 80;
  const std::vector<Row> rows = {
      {"W = 240: the bars touch", constant(120, -30), {240, h}, -1, 0.0},
      {"W = 359: 1 pt gaps", constant(120, -30), {359, h}, -1, 1.0},
      {"all 0 dB: 0.95 H", constant(120, 0), {1200, h}, 0.95 * h, -1},
      {"all -60 dB: 0.95 * 0.05 H", constant(120, -60), {1200, h}, 0.95 * 0.05 * h, -1},
      {"119 values: the floor", constant(119, 0), {1200, h}, 0.95 * 0.05 * h, -1},
      {"121 values: the floor", constant(121, 0), {1200, h}, 0.95 * 0.05 * h, -1},
      {"above 0 dB is clamped", constant(120, 12), {1200, h}, 0.95 * h, -1},
      {"below the floor is clamped", constant(120, -200), {1200, h}, 0.95 * 0.05 * h, -1},
      {"not a number counts as 0 dB", constant(120, std::numeric_limits<double>::quiet_NaN()), {1200, h},
       0.95 * h, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const QVector<QRectF> bars = WaveformPainter::bars(row.levels, row.size);
    ASSERT_EQ(bars.size(), 120);
    EXPECT_NEAR(bars.first().left(), 0, 1e-9);
    EXPECT_NEAR(bars.last().right(), row.size.width(), 1e-9);
    for (int i = 0; i < bars.size(); ++i) {
      EXPECT_NEAR(bars[i].width(), 2, 1e-9);
      EXPECT_NEAR(bars[i].center().y(), row.size.height() / 2, 1e-9);
      if (row.barHeight >= 0) EXPECT_NEAR(bars[i].height(), row.barHeight, 1e-6) << "bar " << i;
      if (row.gap >= 0 && i > 0) EXPECT_NEAR(bars[i].left() - bars[i - 1].right(), row.gap, 1e-9) << "bar " << i;
    }
  }
}

// A value counts 0.7 and each neighbour 0.15. An end has one neighbour, so its sum is divided by
// the 0.85 that remains: 0.7 / 0.85 is about 0.824 for s[0]. The lone 1.0 at index 60 shows the
// plain weights on both sides.
TEST(WaveformGeometry, SmoothingWeighsTheNeighboursAndTheEdgesHaveOne) {
  QVector<qreal> v(120, 0.0);
  v[0] = 1.0;
  v[60] = 1.0;
  const QVector<qreal> s = WaveformPainter::smooth(v);
  EXPECT_NEAR(s[0], 0.7 / 0.85, 1e-12);
  EXPECT_NEAR(s[1], 0.15, 1e-12);
  EXPECT_NEAR(s[59], 0.15, 1e-12);
  EXPECT_NEAR(s[60], 0.7, 1e-12);
  EXPECT_NEAR(s[61], 0.15, 1e-12);
  EXPECT_NEAR(s[119], 0.0, 1e-12);
}

TEST(WaveformGeometry, TheEaseIsTheCubicBezierOfItsControlPoints) {
  EXPECT_NEAR(WaveformPainter::easeOutCubic(0), 0, 1e-9);
  EXPECT_NEAR(WaveformPainter::easeOutCubic(1), 1, 1e-9);
  // x(0.5) = 3*0.25*0.5*0.215 + 3*0.5*0.25*0.355 + 0.125, y(0.5) likewise.
  const double x = 0.75 * 0.5 * 0.215 + 0.75 * 0.5 * 0.355 + 0.125;
  // At parameter 0.5 this gives x = 0.33875 and y = 0.72875. The ease takes x, not the curve
  // parameter, so it has to solve for the parameter first.
  const double y = 0.75 * 0.5 * 0.61 + 0.75 * 0.5 * 1.0 + 0.125;
  EXPECT_NEAR(WaveformPainter::easeOutCubic(x), y, 1e-6);
  // The curve must not fall between neighbouring steps of 0.05.
  for (double t = 0; t < 1; t += 0.05) EXPECT_LE(WaveformPainter::easeOutCubic(t), WaveformPainter::easeOutCubic(t + 0.05));
}

TEST(WaveformPaint, PausedBarsAreFainter) {
  // At width 240 the bars touch, so pixel 121 lies inside the bar from 120 to 122, and row 40 is
  // the middle of the height. The alpha read there is the paint's opacity alone: about 153 when
  // running and 76.5 when paused.
  auto opacityOfCentre = [](bool paused) {
    QImage image(240, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    WaveformPainter::paint(p, image.size(), constant(120, 0), paused, Qt::black);
    p.end();
    return qAlpha(image.pixel(121, 40));
  };
  EXPECT_NEAR(opacityOfCentre(false), 0.6 * 255, 2);
  EXPECT_NEAR(opacityOfCentre(true), 0.3 * 255, 2);
}

// Minutes are not carried into hours: 3725 s is 62 * 60 + 5, so "62:05". Negative input reads as
// zero.
TEST(RecordingTimerText, MinutesAndSeconds) {
  struct Row {
    int seconds;
    const char* text;
  };
  for (const Row& row : std::vector<Row>{{0, "00:00"}, {59, "00:59"}, {60, "01:00"}, {3599, "59:59"},
                                         {3725, "62:05"}, {7500, "125:00"}, {-4, "00:00"}}) {
    EXPECT_EQ(app::RecordingTimer::format(row.seconds), row.text) << row.seconds;
  }
}
