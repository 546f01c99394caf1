/*
 * Takes one picture by turning Qt's camera signals into a coroutine with a single wait. The camera
 * objects and the variables the handlers write to are locals of the coroutine, so they live across
 * the wait. Starting the camera leads to the ready signal, that to the capture, and its still or
 * error ends the wait.
 */
#include "multimedia/QtCamera.h"

#include "services/AppException.h"
#include "utils/ClockTimer.h"

#include <QBuffer>
#include <QCamera>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>

#include <QFuture>
#include <QPromise>

#include <qcorofuture.h>

namespace app {

bool QtCamera::available() { return !QMediaDevices::videoInputs().isEmpty(); }

QCoro::Task<std::optional<QByteArray>> QtCamera::takePhoto() {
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
    // Whichever ending comes second finds the promise finished and does nothing.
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
  // Connected before start(), so the change to ready is not missed.
  QObject::connect(&capture, &QImageCapture::readyForCaptureChanged, &capture, [&capture](bool ready) {
    if (ready) capture.capture();
  });
  ClockTimer deadline = Clock::current().singleShot(std::chrono::seconds(10), finish);
  camera.start();
  co_await waiting;
  deadline.cancel();
  camera.stop();
  // At the deadline both image and failure can be empty; a still that arrived is used even if an
  // error came too.
  if (!image) throw AppException(failure.isEmpty() ? QStringLiteral("The camera gave no picture") : failure);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image->save(&buffer, "PNG");
  co_return bytes;
}

}  // namespace app
