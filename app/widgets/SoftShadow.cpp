/*
 * Paints a soft shadow behind a rounded card. The card's shape is drawn into an alpha mask with
 * room around it, blurred, tinted with the shadow colour and cached, so repeated paints only draw
 * a finished image. Owners reserve the space given by margins() around the card, as the painted
 * shadow reaches beyond it.
 */
#include "widgets/SoftShadow.h"

#include <QCache>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <vector>

namespace app {
namespace {

// One pass of a box blur over the alpha channel, along rows (or columns).
void boxBlur(QImage& image, int radius, bool alongRows) {
  const int w = image.width();
  const int h = image.height();
  const int lines = alongRows ? h : w;
  const int length = alongRows ? w : h;
  std::vector<int> line(static_cast<size_t>(length));
  for (int l = 0; l < lines; ++l) {
    auto at = [&](int i) -> uchar& {
      const int x = alongRows ? i : l;
      const int y = alongRows ? l : i;
      return reinterpret_cast<uchar*>(image.scanLine(y))[x];
    };
    // The blur writes back into the same line, so it reads from this copy; otherwise later pixels
    // would average values already blurred.
    for (int i = 0; i < length; ++i) line[size_t(i)] = at(i);
    int sum = 0;
    const int window = 2 * radius + 1;
    // The window sum for pixel 0. Positions outside the image count as transparent.
    for (int i = -radius; i <= radius; ++i) sum += (i >= 0 && i < length) ? line[size_t(i)] : 0;
    for (int i = 0; i < length; ++i) {
      at(i) = uchar(sum / window);
      // Slides the window by one pixel, dropping one value and adding one, so the cost per pixel
      // does not depend on the radius.
      const int out = i - radius;
      const int in = i + radius + 1;
      sum -= (out >= 0) ? line[size_t(out)] : 0;
      sum += (in < length) ? line[size_t(in)] : 0;
    }
  }
}

// The blurred shape of a card.
QImage shadowMask(const QSize& card, qreal radius, qreal blur) {
  const int pad = int(std::ceil(blur));
  QImage mask(card.width() + 2 * pad, card.height() + 2 * pad, QImage::Format_Alpha8);
  mask.fill(0);
  {
    QPainter p(&mask);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(pad, pad, card.width(), card.height()), radius, radius);
  }
  // Three box passes come close to a Gaussian of the same reach.
  const int box = qMax(1, int(blur / 3));
  // Each pass spreads the shape by the box radius. A blur of 12 gives radius 4, and three passes
  // reach 12 pixels, just the padding around the card.
  for (int pass = 0; pass < 3; ++pass) {
    boxBlur(mask, box, true);
    boxBlur(mask, box, false);
  }
  return mask;
}

}  // namespace

QMargins SoftShadow::margins() const {
  const int reach = int(std::ceil(blur));
  const int dx = int(std::ceil(std::abs(offset.x())));
  const int dy = int(std::ceil(std::abs(offset.y())));
  // Opposite sides are equal although the offset shifts the shadow one way, which keeps the card
  // centred in its widget. Blur 12 with offset (0, 4) gives 12 left and right, 16 above and below.
  return QMargins(reach + dx, reach + dy, reach + dx, reach + dy);
}

void SoftShadow::paint(QPainter& painter, const QRectF& card, qreal radius) const {
  if (color.alpha() == 0 || blur <= 0 || card.isEmpty()) return;
  // Toasts repaint every frame of their slide: tint each shape once.
  static QCache<QString, QImage> tintedCache(32);
  const QSize size = card.size().toSize();
  // Everything that shapes or colours the image is in the key. The offset is left out because it
  // only moves the finished image.
  const QString key = QStringLiteral("%1x%2/%3/%4/%5")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(radius)
                          .arg(blur)
                          .arg(color.rgba());
  QImage* tinted = tintedCache.object(key);
  if (!tinted) {
    const QImage mask = shadowMask(size, radius, blur);
    tinted = new QImage(mask.size(), QImage::Format_ARGB32_Premultiplied);
    tinted->fill(Qt::transparent);
    QPainter p(tinted);
    p.drawImage(0, 0, mask);
    // Keeps the mask's alpha and replaces its black with the shadow colour, scaled by that
    // colour's own alpha.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(tinted->rect(), color);
    p.end();
    // The cache takes ownership. The entry has the default cost of 1 against a limit of 32, so
    // inserting it can push out older images but not this one, which is still drawn below.
    tintedCache.insert(key, tinted);
  }
  const int pad = int(std::ceil(blur));
  // The image starts one padding before the card: a card at (20, 20) with blur 12 and offset (0,
  // 4) has its shadow drawn from (8, 12).
  painter.drawImage(card.topLeft() + offset - QPointF(pad, pad), *tinted);
}

}  // namespace app
