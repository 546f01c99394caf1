#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace engine {

// Called with the receiver's answer; an empty answer means nobody handled it.
using BinaryReply = std::function<void(const QByteArray& reply)>;
// Gets one message and a reply function that must be called once, from any thread.
using BinaryMessageHandler = std::function<void(const QByteArray& message, BinaryReply reply)>;

// Carries messages between the runner and the app library. Each side has one
// handler per channel name. Everything is delivered on the messenger's thread
// (the main thread), one message per event-loop turn, in the order sent, so a
// message sent after an answer is also received after it.
class BinaryMessenger : public QObject {
  Q_OBJECT

 public:
  enum class Side { Runner, App };

  class Endpoint {
   public:
    Side side() const { return side_; }
    // Safe from any thread. reply may be empty (fire and forget).
    void send(const QString& channel, const QByteArray& message, BinaryReply reply = {}) const;
    // Main thread only. An empty handler removes the registration.
    void setMessageHandler(const QString& channel, BinaryMessageHandler handler) const;
    bool hasHandler(const QString& channel) const;
    // Channel names in the order they were first registered.
    QStringList registeredChannels() const;
    BinaryMessenger& messenger() const { return *owner_; }

   private:
    friend class BinaryMessenger;
    Endpoint(BinaryMessenger* owner, Side side) : owner_(owner), side_(side) {}
    BinaryMessenger* owner_;
    Side side_;
  };

  // Gets each delivery to one side and runs it now or later, each exactly
  // once and in the order given. The handler is looked up when it runs.
  using DeliveryGate = std::function<void(std::function<void()> delivery)>;

  explicit BinaryMessenger(QObject* parent = nullptr);
  ~BinaryMessenger() override;

  // Main thread only. An empty gate delivers at once again.
  void setDeliveryGate(Side to, DeliveryGate gate);

  const Endpoint& runner() const { return runner_; }
  const Endpoint& app() const { return app_; }
  const Endpoint& endpoint(Side side) const { return side == Side::Runner ? runner_ : app_; }

 private:
  struct SideState {
    QHash<QString, BinaryMessageHandler> handlers;
    QStringList order;
    DeliveryGate gate;
  };
  SideState& state(Side side) { return side == Side::Runner ? runnerState_ : appState_; }
  const SideState& state(Side side) const { return side == Side::Runner ? runnerState_ : appState_; }
  void deliver(Side to, const QString& channel, const QByteArray& message, BinaryReply reply);
  void deliverNow(Side to, const QString& channel, const QByteArray& message, BinaryReply reply);

  Endpoint runner_{this, Side::Runner};
  Endpoint app_{this, Side::App};
  SideState runnerState_;
  SideState appState_;
};

}  // namespace engine
