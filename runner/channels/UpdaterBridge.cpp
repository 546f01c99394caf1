#include "runner/channels/UpdaterBridge.h"

#include "engine/ChannelNames.h"

namespace runner {

UpdaterBridge::UpdaterBridge(const engine::BinaryMessenger::Endpoint& messenger)
    : self_(std::make_shared<UpdaterBridge*>(this)) {
  engine::MethodChannel ch(messenger, QString::fromLatin1(engine::channels::kSoftwareUpdater));
  std::weak_ptr<UpdaterBridge*> weak = self_;
  ch.setMethodCallHandler([weak](const engine::MethodCall& call, const engine::MethodResult& result) {
    auto strong = weak.lock();
    if (!strong) {
      result.error(QStringLiteral("BRIDGE_DEALLOCATED"), QStringLiteral("UpdaterBridge was deallocated"));
      return;
    }
    (*strong)->handle(call, result);
  });
  channel = ch;
}

UpdaterBridge::~UpdaterBridge() = default;

void UpdaterBridge::handle(const engine::MethodCall&, const engine::MethodResult& result) {
  result.notImplemented();
}

}  // namespace runner
