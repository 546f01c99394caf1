#pragma once

#include <QColor>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QVector>

class QPainter;

namespace app {

// The 120-bar level drawing of the voice recorder. The geometry is plain
// functions a test reads without a screen; paint() only renders it. Levels
// are decibels from -60 (silence) to 0 (full scale).
class WaveformPainter {
 public:
  static constexpr int kBars = 120;
  static constexpr qreal kFloorDb = -60.0;
  static constexpr qreal kBarWidth = 2.0;
  static constexpr qreal kBarRadius = 1.0;

  // The given list when it has exactly 120 values, else 120 at the floor.
  static QVector<qreal> levelsFor(const QList<double>& levels);
  // -60..0 dB to 0..1; a value that is not a number counts as 0 dB.
  static qreal normalise(qreal decibels);
  // Each bar 0.7 of itself and 0.15 of each neighbour, over the weights used.
  static QVector<qreal> smooth(const QVector<qreal>& values);
  // The cubic-Bézier ease-out (0.215, 0.61, 0.355, 1.0) at x in 0..1.
  static qreal easeOutCubic(qreal x);
  // Half the height of a bar of smoothed value `s` on a canvas `height` high.
  static qreal halfHeight(qreal s, qreal height);
  // The centre of bar `index`: the first starts at 0, the last ends at `width`.
  static qreal barCentreX(int index, qreal width);
  // The 120 bar rectangles for `levels` on a canvas of `size`.
  static QVector<QRectF> bars(const QList<double>& levels, const QSizeF& size);

  // Draws the bars in `color`, at the paused or the running opacity.
  static void paint(QPainter& painter, const QSizeF& size, const QList<double>& levels, bool paused,
                    const QColor& color);
};

}  // namespace app
