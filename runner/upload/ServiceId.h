#pragma once

#include <QString>

namespace runner {

// The one form of the ids that name sessions, files, uploads, teams and
// folders: 1 to 128 ASCII letters, digits, '-' or '_'. Such an id can be a
// file name or a route segment as it is; nothing else read from a file or a
// channel ever becomes one.
inline constexpr int kMaxServiceIdLength = 128;
bool isServiceId(const QString& id);

}  // namespace runner
