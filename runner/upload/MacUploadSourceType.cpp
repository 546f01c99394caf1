/*
 * Turns an upload source kind into its fixed source string; a value outside the three enumerators
 * falls through to a null QString.
 */
#include "runner/upload/MacUploadSourceType.h"

namespace runner {

QString sourceString(MacUploadSourceType type) {
  switch (type) {
    case MacUploadSourceType::audio: return QStringLiteral("multipart-upload-audio-macos");
    case MacUploadSourceType::screen: return QStringLiteral("multipart-upload-screen-macos");
    case MacUploadSourceType::fileImport: return QStringLiteral("multipart-upload-file-macos");
  }
  return {};
}

}  // namespace runner
