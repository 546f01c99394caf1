#pragma once

#include "engine/MethodChannel.h"

#include <memory>
#include <optional>

namespace runner {

// Bridge to the software updater; registers its own channel. Its methods come
// with the updater; until then every call is answered not-implemented.
// Thread: main thread.
class UpdaterBridge {
 public:
  explicit UpdaterBridge(const engine::BinaryMessenger::Endpoint& messenger);
  ~UpdaterBridge();

  // Refers to the channel without owning it.
  std::optional<engine::MethodChannel> channel;

 private:
  void handle(const engine::MethodCall& call, const engine::MethodResult& result);
  std::shared_ptr<UpdaterBridge*> self_;
};

}  // namespace runner
