#pragma once

extern "C" {
#include <libavutil/error.h>
}

#include <QString>

namespace media {

// FFmpeg's text for an error code, with the step that failed.
inline QString ffmpegError(const char* step, int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return QStringLiteral("%1: %2").arg(QString::fromLatin1(step), QString::fromUtf8(text));
}

}  // namespace media
