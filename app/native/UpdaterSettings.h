#pragma once

#include <QString>

namespace app {

// Where the runner's updater reads its feed and how often it looks.
struct UpdaterSettings {
  QString feedUrl;
  int checkIntervalSeconds = 0;
};

}  // namespace app
