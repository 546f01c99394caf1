#pragma once

#include <QString>

namespace runner {

// The kind of recording behind an upload session; its source string tells
// the service what kind of upload it opens.
enum class MacUploadSourceType { audio, screen, fileImport };

QString sourceString(MacUploadSourceType type);

}  // namespace runner
