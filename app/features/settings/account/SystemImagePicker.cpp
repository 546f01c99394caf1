#include "features/settings/account/SystemImagePicker.h"

#include "services/AppException.h"
#include "utils/ClockTimer.h"

#include <QBuffer>
#include <QCamera>
#include <QFile>
#include <QFileDialog>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QPointer>

#include <QFuture>
#include <QPromise>

#include <qcorofuture.h>

namespace app {

ImagePicker& ImagePicker::system() {
  static SystemImagePicker picker;
  return picker;
}

bool SystemImagePicker::hasCamera() const { return !QMediaDevices::videoInputs().isEmpty(); }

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
  if (file.size() > kMaxFileBytes) throw AppException(QStringLiteral("The picture is too large: ") + path);
  co_return file.readAll();
}

QCoro::Task<std::optional<QByteArray>> SystemImagePicker::takePhoto() {
  if (QMediaDevices::videoInputs().isEmpty()) throw AppException(QStringLiteral("No camera"));
  QMediaCaptureSession session;
  QCamera camera(QMediaDevices::defaultVideoInput());
  QImageCapture capture;
  session.setCamera(&camera);
  session.setImageCapture(&capture);
  // One of the still, the error or the deadline ends the wait.
  QPromise<void> done;
  QFuture<void> waiting = done.future();
  done.start();
  std::optional<QImage> image;
  QString failure;
  const auto finish = [&done] {
    if (!done.future().isFinished()) done.finish();
  };
  QObject::connect(&capture, &QImageCapture::imageCaptured, &capture, [&image, finish](int, const QImage& shot) {
    image = shot;
    finish();
  });
  QObject::connect(&capture, &QImageCapture::errorOccurred, &capture,
                   [&failure, finish](int, QImageCapture::Error, const QString& text) {
                     failure = text;
                     finish();
                   });
  QObject::connect(&capture, &QImageCapture::readyForCaptureChanged, &capture, [&capture](bool ready) {
    if (ready) capture.capture();
  });
  ClockTimer deadline = Clock::current().singleShot(std::chrono::seconds(10), finish);
  camera.start();
  co_await waiting;
  deadline.cancel();
  camera.stop();
  if (!image) throw AppException(failure.isEmpty() ? QStringLiteral("The camera gave no picture") : failure);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image->save(&buffer, "PNG");
  co_return bytes;
}

}  // namespace app
