#pragma once

#include "services/models/File.h"

namespace app {

// Where the upload holders hand a finished file: what they need of the
// library, which implements it (start-up passes the library in). UI thread only.
class FileArrivals {
 public:
  virtual ~FileArrivals() = default;

  // Puts the file first unless a folder is open that is not its parent.
  virtual void addFile(const File& file) = 0;
  // Puts the file first (in place of any entry with its id) whatever folder is open.
  virtual void addFileDirectly(const File& file) = 0;
};

}  // namespace app
