/*
 * Carries each message from one side's endpoint to the other side's handler through the event loop
 * of the messenger's thread. send() posts a call to deliver(), which goes through the receiving
 * side's gate if there is one, and deliverNow() then finds the handler and runs it. Answers are
 * posted back to the same thread but do not pass a gate. Handlers, their order and the gate are
 * kept per side without a lock, so registration and delivery both belong on that thread.
 */
#include "engine/BinaryMessenger.h"

#include <QPointer>
#include <QThread>

#include <atomic>
#include <memory>

namespace engine {
namespace {

BinaryMessenger::Side other(BinaryMessenger::Side s) {
  return s == BinaryMessenger::Side::Runner ? BinaryMessenger::Side::App
                                            : BinaryMessenger::Side::Runner;
}

}  // namespace

BinaryMessenger::BinaryMessenger(QObject* parent) : QObject(parent) {}
BinaryMessenger::~BinaryMessenger() = default;

void BinaryMessenger::setDeliveryGate(Side to, DeliveryGate gate) {
  Q_ASSERT(QThread::currentThread() == thread());
  state(to).gate = std::move(gate);
}

void BinaryMessenger::Endpoint::send(const QString& channel, const QByteArray& message,
                                     BinaryReply reply) const {
  const Side to = other(side_);
  QPointer<BinaryMessenger> owner(owner_);
  // Queued even when the caller is already on the messenger's thread, so a handler never runs
  // inside send().
  QMetaObject::invokeMethod(
      owner_,
      [owner, to, channel, message, reply = std::move(reply)]() mutable {
        if (owner) owner->deliver(to, channel, message, std::move(reply));
      },
      Qt::QueuedConnection);
}

void BinaryMessenger::Endpoint::setMessageHandler(const QString& channel,
                                                  BinaryMessageHandler handler) const {
  Q_ASSERT(QThread::currentThread() == owner_->thread());
  SideState& s = owner_->state(side_);
  if (!handler) {
    // The name stays in the order list, so a channel registered again later keeps its first
    // position. registeredChannels() leaves out names that have no handler at the moment.
    s.handlers.remove(channel);
    return;
  }
  if (!s.order.contains(channel)) s.order.append(channel);
  s.handlers.insert(channel, std::move(handler));
}

bool BinaryMessenger::Endpoint::hasHandler(const QString& channel) const {
  return owner_->state(side_).handlers.contains(channel);
}

QStringList BinaryMessenger::Endpoint::registeredChannels() const {
  const SideState& s = owner_->state(side_);
  QStringList live;
  for (const QString& name : s.order) {
    if (s.handlers.contains(name)) live.append(name);
  }
  return live;
}

void BinaryMessenger::deliver(Side to, const QString& channel, const QByteArray& message,
                              BinaryReply reply) {
  // Copy: the gate may remove itself while it runs.
  const DeliveryGate gate = state(to).gate;
  if (!gate) {
    deliverNow(to, channel, message, std::move(reply));
    return;
  }
  QPointer<BinaryMessenger> self(this);
  // The gate may keep this closure for later, so it checks that the messenger still exists when it
  // runs.
  gate([self, to, channel, message, reply = std::move(reply)]() mutable {
    if (self) self->deliverNow(to, channel, message, std::move(reply));
  });
}

void BinaryMessenger::deliverNow(Side to, const QString& channel, const QByteArray& message,
                                 BinaryReply reply) {
  // The reply hops back to this thread as well, whichever thread answers.
  BinaryReply postedReply;
  if (reply) {
    // The first answer wins and repeats are dropped. The flag is atomic because answers may come
    // from different threads, and shared because copies of the reply function must agree on it.
    auto once = std::make_shared<std::atomic_bool>(false);
    QPointer<BinaryMessenger> self(this);
    postedReply = [self, once, reply](const QByteArray& answer) {
      if (once->exchange(true)) return;
      if (!self) return;
      QMetaObject::invokeMethod(
          self.data(), [reply, answer]() { reply(answer); }, Qt::QueuedConnection);
    };
  } else {
    // Gives handlers a reply they can call without testing it, even when the sender wants no
    // answer.
    postedReply = [](const QByteArray&) {};
  }
  const auto it = state(to).handlers.constFind(channel);
  if (it == state(to).handlers.cend()) {
    // With no handler the sender still gets an answer, an empty one, rather than waiting for ever.
    postedReply(QByteArray());
    return;
  }
  // Copy: the handler may replace its own registration while running.
  BinaryMessageHandler handler = it.value();
  handler(message, std::move(postedReply));
}

}  // namespace engine
