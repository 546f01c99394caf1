#pragma once

#include <QByteArray>
#include <QCoroTask>

#include <optional>

namespace app {

// The default camera through QCamera and QImageCapture. UI thread.
class QtCamera {
 public:
  static bool available();
  // One still within 10 s, as PNG bytes; raises AppException.
  static QCoro::Task<std::optional<QByteArray>> takePhoto();
};

}  // namespace app
