/*
 * Draws a card's shadow, background and border into a picture kept by pixel size, and copies that
 * picture on later calls. paint finds or creates the cached picture, and paintLook does the
 * drawing on a fresh transparent one. The cache is a static without a lock, so calls have to stay
 * on one thread.
 */
#include "runner/hud/HUDContainerStyle.h"

#include "runner/hud/HUDStyle.h"
#include "runner/hud/HUDVisualEffectBackground.h"

#include <QHash>
#include <QImage>
#include <QPainterPath>

namespace runner {

namespace {

void paintLook(QPainter& painter, const QRectF& card) {
  const qreal radius = HUDStyle::kContainerRadius;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  // The shadow: rings of falling opacity stand in for a blur of kShadowRadius.
  const int rings = int(HUDStyle::kShadowRadius);
  const QRectF shadow = card.translated(0, HUDStyle::kShadowOffsetY);
  for (int i = rings; i >= 1; --i) {
    QColor c(Qt::black);
    // Alpha rises from the outermost ring inwards and the overlaps add up: with 10 rings and an
    // opacity of 0.5, the layers go from 0.01 to 0.1 and sum to 0.55.
    c.setAlphaF(float(HUDStyle::kShadowOpacity / rings * (rings - i + 1) / rings * 2));
    const qreal grow = i;
    painter.setBrush(c);
    painter.drawRoundedRect(shadow.adjusted(-grow / 2, -grow / 2, grow / 2, grow / 2), radius + grow / 2, radius + grow / 2);
  }
  // Clears the shadow under the card, which would otherwise darken the translucent background.
  // Source mode erases whatever is there, so this needs a picture of its own.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.setBrush(Qt::transparent);
  painter.drawRoundedRect(card, radius, radius);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  HUDVisualEffectBackground{HUDStyle::kContainerDarkness, radius}.paint(painter, card);
  QPen border(HUDStyle::borderColor(), HUDStyle::kBorderWidth);
  painter.setPen(border);
  painter.setBrush(Qt::NoBrush);
  const qreal inset = HUDStyle::kBorderWidth / 2;
  painter.drawRoundedRect(card.adjusted(inset, inset, -inset, -inset), radius, radius);
  painter.restore();
}

// Panels come in a handful of card sizes: a few pictures serve every refresh.
constexpr int kCachedLooks = 8;

}  // namespace

void HUDContainerStyle::paint(QPainter& painter, const QRectF& card) {
  const qreal margin = HUDStyle::kPanelMargin;
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QSize pixels = (card.size() + QSizeF(2 * margin, 2 * margin)).toSize() * ratio;
  if (pixels.isEmpty()) return;
  static QHash<QPair<int, int>, QImage> looks;
  const auto key = qMakePair(pixels.width(), pixels.height());
  auto it = looks.find(key);
  if (it == looks.end()) {
    // The ninth size empties the cache, which bounds its memory.
    if (looks.size() >= kCachedLooks) looks.clear();
    QImage look(pixels, QImage::Format_ARGB32_Premultiplied);
    look.setDevicePixelRatio(ratio);
    look.fill(Qt::transparent);
    QPainter p(&look);
    // Drawn at the margin, not at the card's position, so one picture serves a card anywhere;
    // drawImage below shifts it back by the margin.
    paintLook(p, QRectF(QPointF(margin, margin), card.size()));
    p.end();
    it = looks.insert(key, look);
  }
  painter.drawImage(card.topLeft() - QPointF(margin, margin), *it);
}

}  // namespace runner
