/*
 * Sends updater requests to the runner through a borrowed endpoint and hands back each outcome as
 * a NativeAck to await.
 */
#pragma once

#include "engine/BinaryMessenger.h"
#include "native/NativeReply.h"
#include "native/UpdaterSettings.h"

#include <QCoroTask>

namespace app {

// The runner's software-updater channel.
class SoftwareUpdaterChannel {
 public:
  explicit SoftwareUpdaterChannel(const engine::BinaryMessenger::Endpoint& messenger);

  // "initialize" {"feedURL", "checkInterval"}.
  QCoro::Task<NativeAck> initialize(UpdaterSettings settings) const;
  QCoro::Task<NativeAck> checkForUpdates() const;
  QCoro::Task<NativeAck> checkForUpdatesInBackground() const;

 private:
  // Held by reference, so the endpoint must outlive this object.
  const engine::BinaryMessenger::Endpoint& messenger_;
};

}  // namespace app
