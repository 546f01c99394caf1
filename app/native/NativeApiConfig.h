#pragma once

#include <QString>

namespace app {

// What the runner's background uploader needs to reach the service.
struct NativeApiConfig {
  QString baseUrl;
  QString authToken;
};

}  // namespace app
