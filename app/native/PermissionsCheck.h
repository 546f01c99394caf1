#pragma once

#include <QMap>
#include <QString>

#include <optional>

namespace app {

// The runner's "checkPermissions" answer; a key it did not send, or sent as
// something other than a boolean, is none.
struct PermissionsCheck {
  std::optional<bool> microphone;
  std::optional<bool> screenCapture;
  // "details": for a permission not granted, the runner's sentence of what is
  // missing on this machine. Only the known keys, each text cut to kMaxDetail.
  QMap<QString, QString> details;

  static constexpr qsizetype kMaxDetail = 300;
};

}  // namespace app
