/*
 * Draws the player's icons as vectors at whatever size is asked for. paintPlayerIcon() hands the
 * common symbols to paintGlyph() and draws the skip arrows, speaker, full-screen corners, speed
 * and captions itself, in a square centred in the box. playerIconPixmap() runs the same drawing
 * into a pixmap for widgets that need an icon image.
 */
#include "features/player/PlayerIcon.h"

#include "widgets/Glyph.h"

#include <QPainter>
#include <QPainterPath>

namespace app {
namespace {

void skipArrow(QPainter& p, const QRectF& r, bool forward, const QColor& color) {
  // A circular arrow round "10".
  QPen pen(color, r.width() * 0.09, Qt::SolidLine, Qt::RoundCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const QRectF ring = r.adjusted(r.width() * 0.12, r.height() * 0.12, -r.width() * 0.12, -r.height() * 0.12);
  // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. Forward runs from
  // 60° through 300° to three o'clock, leaving a gap at the upper right; backward is its mirror
  // image, with the gap at the upper left.
  p.drawArc(ring, forward ? 60 * 16 : 120 * 16, forward ? 300 * 16 : -300 * 16);
  // The head belongs at the arc's start: half the ring's width × cos 60° is the 0.25 used here.
  const QPointF tip = forward ? QPointF(ring.center().x() + ring.width() * 0.25, ring.top())
                              : QPointF(ring.center().x() - ring.width() * 0.25, ring.top());
  const qreal a = r.width() * 0.16;
  const qreal dir = forward ? 1 : -1;
  // The two strokes run back from the tip, against the direction of travel, so the head points
  // right for forward and left for backward.
  p.drawLine(tip, tip + QPointF(-dir * a, -a * 0.7));
  p.drawLine(tip, tip + QPointF(-dir * a, a * 0.7));
  QFont f = p.font();
  // The floor keeps the font size usable in small icons: a height of 16 would give 5 and is raised
  // to 6.
  f.setPixelSize(qMax(6, int(r.height() * 0.32)));
  f.setBold(true);
  p.setFont(f);
  p.drawText(ring, Qt::AlignCenter, QStringLiteral("10"));
}

// Vertical positions are also fractions of the width, so the rectangle has to be square, as the
// one from paintPlayerIcon() is.
void speaker(QPainter& p, const QRectF& r, bool muted, const QColor& color) {
  QPainterPath body;
  const qreal w = r.width();
  body.moveTo(r.left() + w * 0.12, r.top() + w * 0.38);
  body.lineTo(r.left() + w * 0.3, r.top() + w * 0.38);
  body.lineTo(r.left() + w * 0.52, r.top() + w * 0.18);
  body.lineTo(r.left() + w * 0.52, r.top() + w * 0.82);
  body.lineTo(r.left() + w * 0.3, r.top() + w * 0.62);
  body.lineTo(r.left() + w * 0.12, r.top() + w * 0.62);
  body.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawPath(body);
  QPen pen(color, w * 0.08, Qt::SolidLine, Qt::RoundCap);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  if (muted) {
    p.drawLine(QPointF(r.left() + w * 0.64, r.top() + w * 0.36), QPointF(r.left() + w * 0.9, r.top() + w * 0.64));
    p.drawLine(QPointF(r.left() + w * 0.9, r.top() + w * 0.36), QPointF(r.left() + w * 0.64, r.top() + w * 0.64));
  } else {
    // Both arcs span 50° either side of three o'clock, so they bulge to the right, away from the
    // speaker's body.
    p.drawArc(QRectF(r.left() + w * 0.4, r.top() + w * 0.3, w * 0.36, w * 0.4), -50 * 16, 100 * 16);
    p.drawArc(QRectF(r.left() + w * 0.36, r.top() + w * 0.16, w * 0.56, w * 0.68), -50 * 16, 100 * 16);
  }
}

// Each corner is one bent line. For a 100-pixel square the frame runs from 18 to 82 and an arm is
// 20.5 long. Outward, the top-left bend sits at (18, 18) with arms towards the middle of the
// edges; inward, it moves to (38.5, 38.5) and its arms point back out to the frame.
void corners(QPainter& p, const QRectF& r, bool inward, const QColor& color) {
  QPen pen(color, r.width() * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const QRectF b = r.adjusted(r.width() * 0.18, r.height() * 0.18, -r.width() * 0.18, -r.height() * 0.18);
  const qreal l = b.width() * 0.32;
  const QPointF c[4] = {b.topLeft(), b.topRight(), b.bottomRight(), b.bottomLeft()};
  // These are the directions from each corner towards the centre, so their order has to match that
  // of the corners above.
  const QPointF d[4] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
  for (int i = 0; i < 4; ++i) {
    const QPointF corner = inward ? c[i] + QPointF(d[i].x() * l, d[i].y() * l) : c[i];
    const qreal sx = inward ? -d[i].x() : d[i].x();
    const qreal sy = inward ? -d[i].y() : d[i].y();
    QPolygonF line;
    line << corner + QPointF(sx * l, 0) << corner << corner + QPointF(0, sy * l);
    p.drawPolyline(line);
  }
}

}  // namespace

void paintPlayerIcon(QPainter& p, PlayerIcon icon, const QRectF& box, qreal size, const QColor& color) {
  const QRectF r(box.center().x() - size / 2, box.center().y() - size / 2, size, size);
  const int px = qRound(size);
  // The cases change pen, brush and font; saving here and restoring at the end keeps that from
  // leaking into the caller's later drawing.
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  switch (icon) {
    case PlayerIcon::play: paintGlyph(p, Glyph::play, box, px, color); break;
    case PlayerIcon::pause: paintGlyph(p, Glyph::pause, box, px, color); break;
    case PlayerIcon::close: paintGlyph(p, Glyph::close, box, px, color); break;
    case PlayerIcon::back: paintGlyph(p, Glyph::arrowLeft, box, px, color); break;
    case PlayerIcon::chevronUp: paintGlyph(p, Glyph::chevronUp, box, px, color); break;
    case PlayerIcon::chevronDown: paintGlyph(p, Glyph::chevronDown, box, px, color); break;
    case PlayerIcon::warning: paintGlyph(p, Glyph::warning, box, px, color); break;
    case PlayerIcon::noConnection: paintGlyph(p, Glyph::wifiOff, box, px, color); break;
    case PlayerIcon::error: paintGlyph(p, Glyph::errorOutline, box, px, color); break;
    case PlayerIcon::refresh: paintGlyph(p, Glyph::refresh, box, px, color); break;
    case PlayerIcon::replay10: skipArrow(p, r, false, color); break;
    case PlayerIcon::forward10: skipArrow(p, r, true, color); break;
    case PlayerIcon::volume: speaker(p, r, false, color); break;
    case PlayerIcon::volumeOff: speaker(p, r, true, color); break;
    case PlayerIcon::fullScreenEnter: corners(p, r, false, color); break;
    case PlayerIcon::fullScreenExit: corners(p, r, true, color); break;
    case PlayerIcon::speed: {
      QFont f = p.font();
      // The text takes half the icon's size, again with 6 pixels as the least.
      f.setPixelSize(qMax(6, int(size * 0.5)));
      f.setBold(true);
      p.setFont(f);
      p.setPen(color);
      p.drawText(r, Qt::AlignCenter, QStringLiteral("1x"));
      break;
    }
    case PlayerIcon::captions: {
      QPen pen(color, size * 0.08);
      p.setPen(pen);
      p.setBrush(Qt::NoBrush);
      // The insets leave a frame 0.84 of the size wide and 0.6 high, with the letters centred in
      // it.
      p.drawRoundedRect(r.adjusted(size * 0.08, size * 0.2, -size * 0.08, -size * 0.2), size * 0.1, size * 0.1);
      QFont f = p.font();
      f.setPixelSize(qMax(6, int(size * 0.34)));
      f.setBold(true);
      p.setFont(f);
      p.drawText(r, Qt::AlignCenter, QStringLiteral("CC"));
      break;
    }
  }
  p.restore();
}

QPixmap playerIconPixmap(PlayerIcon icon, int size, const QColor& color) {
  // Twice the pixels with a ratio of 2 keep the icon sharp on dense screens: size 16 makes 32 × 32
  // pixels that are still drawn in coordinates from 0 to 16. The ratio has to be set before the
  // painter starts, since the painter takes its scale from it then.
  QPixmap pm(size * 2, size * 2);
  // A new pixmap's contents are undefined, so it is cleared before the icon is drawn.
  pm.fill(Qt::transparent);
  pm.setDevicePixelRatio(2);
  QPainter p(&pm);
  paintPlayerIcon(p, icon, QRectF(0, 0, size, size), size, color);
  return pm;
}

}  // namespace app
