/*
 * Turns a chosen file or a camera shot into image bytes. A cancelled file dialog gives an empty
 * optional, and a source that cannot be used raises AppException. The camera depends on a
 * multimedia module: without it hasCamera() is false and takePhoto() raises the module's error
 * text.
 */
#include "features/settings/account/SystemImagePicker.h"

#include "services/AppException.h"
#include "services/MultimediaModule.h"

#include <QFile>
#include <QFileDialog>

namespace app {

ImagePicker& ImagePicker::system() {
  static SystemImagePicker picker;
  return picker;
}

bool SystemImagePicker::hasCamera() const {
  const MultimediaModuleApi* module = multimediaModule();
  return module && module->hasCamera();
}

QCoro::Task<std::optional<QByteArray>> SystemImagePicker::pick(Source source, QWidget* context) {
  if (source == Source::camera) return takePhoto();
  return pickFile(context);
}

QCoro::Task<std::optional<QByteArray>> SystemImagePicker::pickFile(QWidget* context) {
  const QString path = QFileDialog::getOpenFileName(context, QStringLiteral("Choose a Photo"), QString(),
                                                    QStringLiteral("Images (*.png *.jpg *.jpeg *.heic *.webp *.bmp *.gif)"));
  if (path.isEmpty()) co_return std::nullopt;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) throw AppException(QStringLiteral("Cannot read ") + path);
  // Checked before readAll(), so an oversized file is not loaded into memory. Exactly 64 MiB,
  // 67108864 bytes, still passes.
  if (file.size() > kMaxFileBytes) throw AppException(QStringLiteral("The picture is too large: ") + path);
  co_return file.readAll();
}

QCoro::Task<std::optional<QByteArray>> SystemImagePicker::takePhoto() {
  QString error;
  const MultimediaModuleApi* module = multimediaModule(&error);
  if (!module) throw AppException(error);
  auto takePhotoCall = module->takePhoto();
  co_return co_await takePhotoCall;
}

}  // namespace app
