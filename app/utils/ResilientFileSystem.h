#pragma once

#include <QString>

namespace app {

// The file store of the image cache: a directory of its own under the app's
// cache location (the documents directory when there is none) that is made
// again when the system or the user removed it while the app runs.
class ResilientFileSystem {
 public:
  explicit ResilientFileSystem(QString directoryName, QString baseDirectory = {});

  // The path for a file of that name inside the directory, which exists
  // when this returns (the file itself is not created). Empty when the
  // directory cannot be made.
  QString createFile(const QString& name);
  QString directory() const { return directory_; }

  // The cache location, or the documents directory when that is unknown.
  static QString defaultBaseDirectory();

 private:
  bool ensureDirectory();

  QString directoryName_;
  QString baseDirectory_;
  QString directory_;
  bool created_ = false;
};

}  // namespace app
