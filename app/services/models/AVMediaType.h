#pragma once

#include <QString>

namespace app {

// The media streams of a file.
enum class AVMediaType { audio, video };

// By value name; no match gives video.
AVMediaType mediaTypeFromName(const QString& name);
QString valueName(AVMediaType type);

}  // namespace app
