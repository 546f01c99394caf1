#pragma once

#include <QString>

#include <optional>

namespace app {

// Whether a typed text may name a new library folder; the new-folder dialog
// shows the message under its field. No state, no side effects.
struct FolderNameRule {
  static constexpr int maxLength = 50;  // UTF-16 code units, after trimming

  // The first failing message, or none when the name is acceptable.
  static std::optional<QString> validateFolderName(const QString& name);
};

}  // namespace app
