#pragma once

#include "engine/MethodChannel.h"

#include <QHash>
#include <QString>

#include <functional>

namespace runner {

// One method channel of the runner: registers its handler, writes the
// channel's console line for every call, and dispatches on the exact method
// name; a method it does not list is answered not-implemented, never with an
// error code. A handler lives exactly as long as the messenger it registered
// on (RunnerChannels is a child of that messenger), so its registration never
// outlives it. Thread: main thread.
class MethodChannelHandler {
 public:
  using Method = std::function<void(const engine::MethodCall&, const engine::MethodResult&)>;

  // An empty logPrefix writes no console line (the handler logs for itself).
  MethodChannelHandler(const engine::BinaryMessenger::Endpoint& messenger, const char* name,
                       QString logPrefix = {});
  virtual ~MethodChannelHandler() = default;
  MethodChannelHandler(const MethodChannelHandler&) = delete;
  MethodChannelHandler& operator=(const MethodChannelHandler&) = delete;

  const engine::MethodChannel& channel() const { return channel_; }

 protected:
  void addMethod(const QString& method, Method handler);
  // A console line for a method the channel does not list (the method name
  // follows `prefix`), written before the not-implemented answer.
  void setUnimplementedLine(QString prefix) { unimplementedPrefix_ = std::move(prefix); }

 private:
  void handle(const engine::MethodCall& call, const engine::MethodResult& result) const;

  engine::MethodChannel channel_;
  QString logPrefix_;
  QString unimplementedPrefix_;
  QHash<QString, Method> methods_;
};

}  // namespace runner
