/*
 * Turns picked image bytes into a small JPEG in one pass: decode, bring within the size limit,
 * flatten transparency, write. Nothing is kept between calls, and a failed read or write leaves as
 * an AppException with Qt's error text.
 */
#include "features/settings/account/AvatarEncoder.h"

#include "services/AppException.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

namespace app {

// Sizes within the limit and invalid ones come back unchanged, so nothing is enlarged. 4000 × 3000
// becomes 512 × 384; 2000 × 1 would get a height of 0, which expandedTo() raises to 1.
QSize AvatarEncoder::targetSize(const QSize& source) {
  if (!source.isValid() || (source.width() <= kMaxSide && source.height() <= kMaxSide)) return source;
  return source.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QByteArray AvatarEncoder::encode(const QByteArray& picked) {
  QBuffer input;
  input.setData(picked);
  input.open(QIODevice::ReadOnly);
  QImageReader reader(&input);
  reader.setAutoTransform(true);
  // The reader's own limit is for the decoded size; the scaled decode stays small.
  const QSize source = reader.size();
  if (source.isValid()) reader.setScaledSize(targetSize(reader.transformation() & QImageIOHandler::TransformationRotate90
                                                            ? source.transposed()
                                                            : source));
  QImage image = reader.read();
  if (image.isNull()) throw AppException(QStringLiteral("Unreadable picture: ") + reader.errorString());
  // If the size could not be told before decoding, no scaled size was set and the image arrives at
  // full size.
  if (image.width() > kMaxSide || image.height() > kMaxSide) {
    image = image.scaled(kMaxSide, kMaxSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  if (image.hasAlphaChannel()) {
    // JPEG has no alpha: transparent parts go white, not black.
    QImage flat(image.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter painter(&flat);
    painter.drawImage(0, 0, image);
    painter.end();
    image = flat;
  }
  QByteArray out;
  QBuffer output(&out);
  output.open(QIODevice::WriteOnly);
  QImageWriter writer(&output, "jpeg");
  writer.setQuality(kQuality);
  if (!writer.write(image)) throw AppException(QStringLiteral("Cannot encode the picture: ") + writer.errorString());
  return out;
}

}  // namespace app
