#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace runner {

// The only ways the backup code opens, tests and removes what lies in its
// folders. A name found there may be a link, a FIFO or a device put there by
// someone else: nothing here follows a link, blocks on a special file or
// reads past a cap. Plain functions of the calling thread.
class BackupFileAccess {
 public:
  enum class Kind { missing, regularFile, folder, link, other };

  // What is at `path` itself, without following a link.
  static Kind kindOf(const QString& path);

  // The whole content of a regular file of at most `maxBytes`, or none with
  // `error` saying why (missing, a link, not a regular file, too large, a
  // read failure). Opens without following a link and without blocking.
  static std::optional<QByteArray> readRegularFile(const QString& path, qint64 maxBytes, QString* error = nullptr);

  // Removes a folder that is a real folder (not a link), with its contents.
  // Links inside are removed, never followed; subfolders are removed the same
  // way. False when `path` is not a real folder or something stayed.
  static bool removeFolder(const QString& path);

  // Renames `path` to ".unreadable-<its name>-<random tag>" beside itself,
  // so that no scan takes it again and nothing of it is lost. The new path, or
  // none when the rename failed.
  static std::optional<QString> setAside(const QString& path);
};

}  // namespace runner
