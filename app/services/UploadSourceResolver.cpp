/*
 * Turns the kind of an upload into its fixed source text.
 */
#include "services/UploadSourceResolver.h"

namespace app {

QString UploadSourceResolver::resolve(UploadSourceType type) {
  switch (type) {
    case UploadSourceType::screen: return QStringLiteral("multipart-upload-screen-macos");
    case UploadSourceType::audio: return QStringLiteral("multipart-upload-audio-macos");
    case UploadSourceType::import: return QStringLiteral("multipart-upload-file-macos");
    case UploadSourceType::retry: return QStringLiteral("multipart-retry-upload-macos");
  }
  // Reached only by a value that no case names; the caller then gets a null string.
  return {};
}

}  // namespace app
