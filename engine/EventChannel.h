#pragma once

#include "engine/BinaryMessenger.h"
#include "engine/EventSink.h"
#include "engine/MethodResponse.h"

#include <functional>
#include <memory>

namespace engine {

// A named stream from the runner to the app. The producing side sets a stream
// handler; the consuming side listens and cancels. Listen and cancel travel as
// the method calls "listen" and "cancel"; events travel back on the same name.
class EventChannel {
 public:
  EventChannel(const BinaryMessenger::Endpoint& endpoint, QString name);

  const QString& name() const { return name_; }

  // Producer, main thread only. A new listen while one is active cancels the
  // active one first.
  void setStreamHandler(std::shared_ptr<StreamHandler> handler) const;

  struct Listener {
    std::function<void(const QVariant&)> onEvent;
    std::function<void(const QString& code, const std::optional<QString>& message, const QVariant& details)> onError;
    std::function<void()> onDone;
    // The producer's answer to listen (success, error, or not implemented).
    std::function<void(const MethodResponse&)> onListenAnswer;
  };
  // Consumer, main thread only. Replaces an earlier listener on this channel.
  void listen(const QVariant& arguments, Listener listener) const;
  void cancel(const QVariant& arguments = {},
              std::function<void(const MethodResponse&)> onAnswer = {}) const;

 private:
  const BinaryMessenger::Endpoint* endpoint_;
  QString name_;
};

}  // namespace engine
