#pragma once

#include <QString>

#include <optional>

namespace app {

// The result of one update check: a newer version is published.
struct UpdateInfo {
  QString currentVersion;
  QString latestVersion;
  bool available = true;
  bool belowMinimum = false;  // the running version may not be kept: "Later" is not offered
  std::optional<QString> updateUrl;

  // The log form.
  QString toString() const;

  friend bool operator==(const UpdateInfo&, const UpdateInfo&) = default;
};

}  // namespace app
