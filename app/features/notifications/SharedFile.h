#pragma once

#include <QString>

namespace app {

// A file that another application shared into the app.
struct SharedFile {
  QString path;
  QString mimeType;
};

}  // namespace app
