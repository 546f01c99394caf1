/*
 * Bridges the runner's level stream to Qt signals. The listening_ flag gates what is emitted, and
 * the guarded pointers cover either side being destroyed first.
 */
#include "native/SoundLevelClient.h"

#include "engine/ChannelNames.h"
#include "engine/EventChannel.h"

namespace app {

SoundLevelClient::SoundLevelClient(const engine::BinaryMessenger::Endpoint& messenger, QObject* parent)
    : QObject(parent), messenger_(messenger), messengerAlive_(&messenger.messenger()) {}

SoundLevelClient::~SoundLevelClient() { cancel(); }

void SoundLevelClient::listen() {
  if (!messengerAlive_) return;
  const engine::EventChannel channel(messenger_, QString::fromLatin1(engine::channels::kSoundLevel));
  // The callbacks can outlive this object inside the engine, so they hold a guarded pointer that
  // turns null on destruction.
  QPointer<SoundLevelClient> self(this);
  engine::EventChannel::Listener listener;
  listener.onEvent = [self](const QVariant& value) {
    if (self && self->listening_) emit self->event(value);
  };
  listener.onError = [self](const QString& code, const std::optional<QString>& message, const QVariant&) {
    if (self && self->listening_) emit self->error(code + QStringLiteral(": ") + message.value_or(QStringLiteral("null")));
  };
  listener.onListenAnswer = [self](const engine::MethodResponse& answer) {
    if (!self || !self->listening_ || answer.isSuccess()) return;
    emit self->error(answer.isError() ? answer.code + QStringLiteral(": ") + answer.message.value_or(QStringLiteral("null"))
                                      : QStringLiteral("the level stream is not available"));
  };
  // Set before subscribing, because the callbacks drop whatever arrives while the flag is false.
  listening_ = true;
  channel.listen({}, std::move(listener));
}

void SoundLevelClient::cancel() {
  if (!listening_) return;
  // Cleared first, so late events stay silent even when the messenger is already gone.
  listening_ = false;
  if (!messengerAlive_) return;
  engine::EventChannel(messenger_, QString::fromLatin1(engine::channels::kSoundLevel)).cancel();
}

}  // namespace app
