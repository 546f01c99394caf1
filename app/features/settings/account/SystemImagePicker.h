#pragma once

#include "features/settings/account/ImagePicker.h"

namespace app {

// The library through QFileDialog (the file read whole, at most 64 MiB); the
// camera through the multimedia library (QtCamera), one still within 10 s.
class SystemImagePicker : public ImagePicker {
 public:
  static constexpr qint64 kMaxFileBytes = 64LL * 1024 * 1024;

  QCoro::Task<std::optional<QByteArray>> pick(Source source, QWidget* context) override;
  bool hasCamera() const override;

 private:
  QCoro::Task<std::optional<QByteArray>> pickFile(QWidget* context);
  QCoro::Task<std::optional<QByteArray>> takePhoto();
};

}  // namespace app
