/*
 * Turns decibel levels into rounded bars mirrored about the canvas's middle line. bars() runs the
 * chain: levelsFor() settles the count, normalise() maps to 0..1, smooth() blends neighbours, then
 * halfHeight() and barCentreX() give each rectangle. paint() draws these into a static layer and
 * puts that on the canvas in one go, applying the opacity there.
 */
#include "features/voice_recorder/WaveformPainter.h"

#include "features/voice_recorder/VoiceRecorderMetrics.h"
#include "theme.h"

#include <QImage>
#include <QPainter>

#include <cmath>

namespace app {
namespace {

constexpr qreal kCentreWeight = 0.7;
constexpr qreal kSideWeight = 0.15;
constexpr qreal kHeightShare = 0.95;
constexpr qreal kFloorShare = 0.05;
constexpr qreal kBulge = 0.05;

// One coordinate of a cubic Bézier from (0,0) to (1,1) at parameter u.
qreal bezier(qreal u, qreal p1, qreal p2) {
  const qreal v = 1 - u;
  return 3 * v * v * u * p1 + 3 * v * u * u * p2 + u * u * u;
}

}  // namespace

QVector<qreal> WaveformPainter::levelsFor(const QList<double>& levels) {
  // A list of another length, the empty one included, is replaced whole: 119 levels draw 120
  // silent bars, not 119 real ones.
  if (levels.size() != kBars) return QVector<qreal>(kBars, kFloorDb);
  return QVector<qreal>(levels.begin(), levels.end());
}

qreal WaveformPainter::normalise(qreal decibels) {
  // std::clamp would let a NaN through, so it is replaced first. -30 dB gives (-30 + 60) / 60 =
  // 0.5.
  if (std::isnan(decibels)) decibels = 0.0;
  decibels = std::clamp(decibels, kFloorDb, 0.0);
  return std::clamp((decibels - kFloorDb) / -kFloorDb, 0.0, 1.0);
}

QVector<qreal> WaveformPainter::smooth(const QVector<qreal>& values) {
  QVector<qreal> out(values.size());
  for (int i = 0; i < values.size(); ++i) {
    qreal sum = kCentreWeight * values[i];
    qreal weights = kCentreWeight;
    if (i > 0) {
      sum += kSideWeight * values[i - 1];
      weights += kSideWeight;
    }
    if (i + 1 < values.size()) {
      sum += kSideWeight * values[i + 1];
      weights += kSideWeight;
    }
    // The end bars have one neighbour, so their sum is divided by 0.85, not 1: a flat list stays
    // flat to the edges.
    out[i] = sum / weights;
  }
  return out;
}

qreal WaveformPainter::easeOutCubic(qreal x) {
  x = std::clamp(x, 0.0, 1.0);
  // x(u) rises monotonically for these control points: bisection finds u.
  qreal lo = 0;
  qreal hi = 1;
  // Thirty halvings leave an interval of about 1e-9 for u, whose middle then gives y.
  for (int i = 0; i < 30; ++i) {
    const qreal mid = (lo + hi) / 2;
    if (bezier(mid, 0.215, 0.355) < x) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return bezier((lo + hi) / 2, 0.61, 1.0);
}

qreal WaveformPainter::halfHeight(qreal s, qreal height) {
  const qreal t = easeOutCubic(s);
  // The floor share keeps silence visible: at height 80, s = 0 gives 80 * 0.95 * 0.05 / 2 = 1.9
  // and s = 1 gives 38. The sine term vanishes at both ends and lifts only the values between.
  return height * kHeightShare * ((t + kBulge * std::sin(M_PI * t)) * kHeightShare + kFloorShare) / 2;
}

qreal WaveformPainter::barCentreX(int index, qreal width) {
  // At width 1200 the gap is 960 / 119, about 8.07, so bar 119 is centred at 1199. Below width 240
  // the gap is negative and the bars overlap.
  return index * (kBarWidth + (width - kBars * kBarWidth) / (kBars - 1)) + kBarWidth / 2;
}

QVector<QRectF> WaveformPainter::bars(const QList<double>& levels, const QSizeF& size) {
  QVector<qreal> values = levelsFor(levels);
  for (qreal& v : values) v = normalise(v);
  const QVector<qreal> smoothed = smooth(values);
  QVector<QRectF> out;
  out.reserve(kBars);
  const qreal mid = size.height() / 2;
  for (int i = 0; i < kBars; ++i) {
    const qreal h = halfHeight(smoothed[i], size.height());
    const qreal x = barCentreX(i, size.width());
    out.append(QRectF(QPointF(x - kBarWidth / 2, mid - h), QPointF(x + kBarWidth / 2, mid + h)));
  }
  return out;
}

void WaveformPainter::paint(QPainter& painter, const QSizeF& size, const QList<double>& levels, bool paused,
                            const QColor& color) {
  // Antialiased shapes in a translucent colour take Qt's slow blending path
  // (about 9 ms for 120 bars at 1200 x 80): the bars go opaque into a layer,
  // and the layer onto the canvas at the bars' opacity. UI thread only, so
  // one layer is kept between paints.
  static QImage layer;
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QSize pixels = (size * ratio).toSize();
  if (pixels.isEmpty()) return;
  if (layer.size() != pixels) layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(ratio);
  // The kept layer may still hold the last paint's bars.
  layer.fill(Qt::transparent);
  QColor opaque = color;
  opaque.setAlphaF(1.0f);
  {
    QPainter bars(&layer);
    bars.setRenderHint(QPainter::Antialiasing);
    bars.setPen(Qt::NoPen);
    bars.setBrush(opaque);
    for (const QRectF& bar : WaveformPainter::bars(levels, size)) bars.drawRoundedRect(bar, kBarRadius, kBarRadius);
  }
  painter.save();
  // setOpacity() replaces the painter's value, so the caller's opacity is multiplied in, as is the
  // alpha taken off the colour above.
  painter.setOpacity(painter.opacity() * color.alphaF() *
                     (paused ? VoiceRecorderMetrics::Waveform::pausedOpacity : VoiceRecorderMetrics::Waveform::opacity));
  painter.drawImage(QPointF(0, 0), layer);
  painter.restore();
}

}  // namespace app
