/*
 * Passes the runner's audio events into a DictationAudioStream and drives the capture through
 * acknowledged calls. startCapture() replaces any earlier stream, subscribes, then asks the runner
 * to start; stopCapture() asks first and unsubscribes after a drain. Both can be overtaken while
 * they wait, so they compare generation_ with the value they began with and watch lifetime_ to
 * learn whether the service is still there.
 */
#include "native/NativeDictationAudioService.h"

#include "engine/ChannelNames.h"
#include "engine/EventChannel.h"
#include "native/NativeCall.h"
#include "services/AppException.h"
#include "utils/Clock.h"
#include "utils/Logger.h"

#include <QElapsedTimer>

namespace app {

namespace {

const Logger& logger() {
  static const Logger log(QStringLiteral("NativeDictationAudioService"));
  return log;
}

const QString kControl = QString::fromLatin1(engine::channels::kNativeDictationAudio);
const QString kStream = QString::fromLatin1(engine::channels::kNativeDictationAudioStream);

}  // namespace

NativeDictationAudioService::NativeDictationAudioService(const engine::BinaryMessenger::Endpoint& messenger)
    : messenger_(messenger), messengerAlive_(&messenger.messenger()) {}

NativeDictationAudioService::~NativeDictationAudioService() { dispose(); }

QCoro::Task<std::shared_ptr<DictationAudioStream>> NativeDictationAudioService::startCapture() {
  logger().info(QStringLiteral("Starting native audio capture"));
  QElapsedTimer timer;
  timer.start();
  cancelSubscription();
  closeStream();
  auto stream = std::make_shared<DictationAudioStream>();
  stream_ = stream;
  // If start 1 is waiting when start 2 runs, generation_ becomes 2: events and a failure of start
  // 1 then leave the second stream alone.
  const quint64 generation = ++generation_;
  std::weak_ptr<DictationAudioStream> weak = stream;
  auto current = [this, generation, weak]() -> std::shared_ptr<DictationAudioStream> {
    return generation == generation_ ? weak.lock() : nullptr;
  };
  engine::EventChannel::Listener listener;
  listener.onEvent = [current](const QVariant& value) {
    // Only byte arrays are audio; anything else is dropped.
    if (value.typeId() != QMetaType::QByteArray) return;
    if (auto s = current()) s->push(value.toByteArray());
  };
  listener.onError = [current](const QString& code, const std::optional<QString>& message, const QVariant&) {
    const QString text = code + QStringLiteral(": ") + message.value_or(QStringLiteral("null"));
    logger().warning(QStringLiteral("Native audio stream error: ") + text);
    if (auto s = current()) s->fail(text);
  };
  listener.onDone = [current] {
    logger().info(QStringLiteral("Native audio stream ended"));
    // The stream closes here, but stream_ and listening_ stay set until closeStream() and
    // cancelSubscription() run; closing the stream again emits nothing.
    if (auto s = current()) s->close();
  };
  if (messengerAlive_) {
    engine::EventChannel(messenger_, kStream).listen({}, std::move(listener));
    listening_ = true;
  }
  const std::weak_ptr<int> alive = lifetime_;
  auto call = native::callAcknowledged(messenger_, kControl, QStringLiteral("startCapture"));
  const NativeAck ack = co_await call;
  // Checked before generation_ is read, since no member may be touched once the service is
  // destroyed.
  if (alive.expired()) throw AppException(QStringLiteral("the dictation audio client is gone"));
  if (!ack.isSuccess()) {
    logger().severe(QStringLiteral("Failed to start native audio capture: ") + ack.failureText());
    if (generation == generation_) {
      cancelSubscription();
      closeStream();
    }
    // The caller gets the runner's message, or the code when there is none; the log line has both.
    throw AppException(ack.isError() ? ack.message.value_or(ack.code) : ack.missingMethodText());
  }
  logger().info(QStringLiteral("Native audio capture started in %1 ms").arg(timer.elapsed()));
  co_return stream;
}

QCoro::Task<> NativeDictationAudioService::stopCapture() {
  // Taken before the call, so a start made during either wait is noticed.
  const quint64 generation = generation_;
  const std::weak_ptr<int> alive = lifetime_;
  auto call = native::callAcknowledged(messenger_, kControl, QStringLiteral("stopCapture"));
  const NativeAck ack = co_await call;
  if (alive.expired()) co_return;
  if (!ack.isSuccess()) {
    logger().severe(QStringLiteral("Failed to stop native audio capture: ") + ack.failureText());
    if (generation == generation_) {
      cancelSubscription();
      closeStream();
    }
    throw AppException(ack.isError() ? ack.message.value_or(ack.code) : ack.missingMethodText());
  }
  // The subscription is still on here, so late chunks reach the stream before it closes.
  auto drain = Clock::current().sleep(kStopDrain);
  co_await drain;
  if (alive.expired()) co_return;
  // A start during the drain owns the subscription now.
  if (generation != generation_) co_return;
  cancelSubscription();
  closeStream();
  logger().info(QStringLiteral("Native audio capture stopped"));
}

QCoro::Task<> NativeDictationAudioService::control(QString method, QString failureLog) {
  auto call = native::callAcknowledged(messenger_, kControl, method);
  // After this wait only the coroutine's own copies and the logger are used, so no lifetime check
  // is needed. Pause and resume leave the stream open and the subscription on, even when they
  // fail.
  const NativeAck ack = co_await call;
  if (!ack.isSuccess()) {
    logger().severe(failureLog + ack.failureText());
    throw AppException(ack.isError() ? ack.message.value_or(ack.code) : ack.missingMethodText());
  }
  logger().info(QStringLiteral("Native audio capture: ") + method);
}

QCoro::Task<> NativeDictationAudioService::pauseCapture() {
  return control(QStringLiteral("pauseCapture"), QStringLiteral("Failed to pause native audio capture: "));
}

QCoro::Task<> NativeDictationAudioService::resumeCapture() {
  return control(QStringLiteral("resumeCapture"), QStringLiteral("Failed to resume native audio capture: "));
}

void NativeDictationAudioService::dispose() {
  // Makes a start or stop that is still waiting see itself as overtaken and skip its own cleanup.
  ++generation_;
  cancelSubscription();
  closeStream();
}

void NativeDictationAudioService::cancelSubscription() {
  if (!listening_) return;
  listening_ = false;
  if (messengerAlive_) engine::EventChannel(messenger_, kStream).cancel();
}

void NativeDictationAudioService::closeStream() {
  if (!stream_) return;
  // Held locally and cleared from the member first: a closed() listener that calls back finds no
  // stream here, and the object outlives the signal.
  std::shared_ptr<DictationAudioStream> stream = std::move(stream_);
  stream_.reset();
  stream->close();
}

}  // namespace app
