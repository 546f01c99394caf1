#include "platform/audio_devices/SoundServerProbe.h"

#include "platform/capture/PulseConnection.h"

#include <QCoroFuture>
#include <QPromise>
#include <QThread>

namespace platform::audio_devices {

QCoro::Task<std::optional<QString>> soundServerProblem(platform::capture::PulseConnection& connection) {
  QPromise<std::optional<QString>> promise;
  QFuture<std::optional<QString>> future = promise.future();
  // One round trip, not only the connection: a server that stopped after it
  // accepted us still holds a ready connection.
  QThread* worker = QThread::create([promise = std::move(promise), &connection]() mutable {
    promise.start();
    QString reason;
    const bool answered = connection.serverDefaults(&reason).has_value();
    promise.addResult(answered ? std::nullopt : std::optional<QString>(reason));
    promise.finish();
  });
  worker->setObjectName(QStringLiteral("sound server probe"));
  QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  worker->start();
  const std::optional<QString> reason = co_await future;
  if (!reason) co_return std::nullopt;
  QString why = reason->isEmpty() ? QStringLiteral("it did not answer") : *reason;
  why[0] = why[0].toLower();
  co_return QStringLiteral("Cannot record from the sound server: ") + why;
}

}  // namespace platform::audio_devices
