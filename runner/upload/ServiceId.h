#pragma once

#include <QString>

namespace runner {

// The one form of the ids that name sessions, files, teams and folders: 1 to
// 128 ASCII letters, digits, '-' or '_'. Such an id can be a file name or a
// route segment as it is; nothing else read from a file or a channel ever
// becomes one.
inline constexpr int kMaxServiceIdLength = 128;
bool isServiceId(const QString& id);

// The object store's id of a multipart upload is the store's own: longer, and
// with '.', '~', '+' and the like. It only ever travels as one escaped route
// segment and is never a file name, so any printable text of 1 to 1,024
// characters is taken, except "." and ".." (which a route would resolve).
inline constexpr int kMaxUploadIdLength = 1024;
bool isUploadId(const QString& id);

}  // namespace runner
