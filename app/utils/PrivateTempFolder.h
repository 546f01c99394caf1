#pragma once

#include <QString>

namespace app {

// The app's own temporary folder: "tmp" in the user's cache location, open
// to the user alone. The system's shared temporary folder would leave a
// recording readable by every account of the machine.
class PrivateTempFolder {
 public:
  // The folder, made (mode 0700) when missing; an empty text with the reason
  // in `error` when it cannot be made private (it is a link, or not ours to set).
  static QString path(QString* error = nullptr);
};

}  // namespace app
