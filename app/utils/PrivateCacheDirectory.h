#pragma once

#include <QString>

#include <optional>

namespace app {

// A folder of the app's own under its cache location (<cache>/<name>), made
// on first use and kept at 0700, for files other users must not read (media
// converted for playback, exported documents). None, with the reason in
// `error`, when it cannot be made private: a symbolic link or a file in its
// place, or permissions that cannot be set.
std::optional<QString> privateCacheDirectory(const QString& name, QString* error = nullptr);

}  // namespace app
