/*
 * Maps media types to names and back; matching is case-sensitive, so "Audio" reads as video.
 */
#include "services/models/AVMediaType.h"

namespace app {

AVMediaType mediaTypeFromName(const QString& name) {
  return name == QLatin1String("audio") ? AVMediaType::audio : AVMediaType::video;
}

QString valueName(AVMediaType type) {
  return type == AVMediaType::audio ? QStringLiteral("audio") : QStringLiteral("video");
}

}  // namespace app
