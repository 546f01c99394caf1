#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace runner {

// The runner's own folder for the files a recording writes before they are
// final (the unmixed tracks of an audio recording): "recordings" under the
// cache location, readable by its owner only (0700), never the temporary
// directory that every user of the machine shares.
// Thread: any; each call checks the folder again.
class RecordingFolder {
 public:
  // The folder, made when missing and set to 0700; none with `error` set
  // when it cannot be made private.
  static std::optional<QString> path(QString* error = nullptr);
  // The regular files in it whose names match `pattern`, as found now
  // (links left out); empty without the folder.
  static QStringList files(const QString& pattern);
};

}  // namespace runner
