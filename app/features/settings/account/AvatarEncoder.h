#pragma once

#include <QByteArray>
#include <QSize>

namespace app {

// The profile picture as the service takes it: at most 512 × 512 (scaled
// while decoding, so a large photo never sits in memory whole), JPEG at
// quality 85.
struct AvatarEncoder {
  static constexpr int kMaxSide = 512;
  static constexpr int kQuality = 85;
  // Raises AppException for bytes that are no readable image.
  static QByteArray encode(const QByteArray& picked);
  // The size `source` is decoded at.
  static QSize targetSize(const QSize& source);
};

}  // namespace app
