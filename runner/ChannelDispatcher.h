#pragma once

#include "engine/MethodChannel.h"

#include <QHash>

namespace runner {

// Dispatches a channel's calls on the exact method name; anything not listed
// is answered not-implemented, never with an error code.
class ChannelDispatcher {
 public:
  using Method = std::function<void(const engine::MethodCall&, const engine::MethodResult&)>;

  void add(const QString& method, Method handler) { methods_.insert(method, std::move(handler)); }
  bool handles(const QString& method) const { return methods_.contains(method); }

  void dispatch(const engine::MethodCall& call, const engine::MethodResult& result) const {
    const auto it = methods_.constFind(call.method);
    if (it == methods_.cend()) {
      result.notImplemented();
      return;
    }
    it.value()(call, result);
  }

 private:
  QHash<QString, Method> methods_;
};

}  // namespace runner
