#pragma once

#include "services/models/UserSettings.h"

#include <optional>

namespace app {

// Who is signed in, for services that report about the user; the settings
// state holder answers.
class UserSettingsSource {
 public:
  virtual ~UserSettingsSource() = default;

  virtual const std::optional<UserSettings>& user() const = 0;
};

}  // namespace app
