#pragma once

#include "engine/BinaryMessenger.h"
#include "native/WindowControlChannel.h"

#include <QCoroTask>
#include <QVariantMap>

#include <optional>

namespace app {

// Which window of another application has the focus, as the runner sees it;
// dictation sends it with its request so the service knows where the text
// goes. UI thread; holds no state beyond its channel.
class WindowFocusService {
 public:
  explicit WindowFocusService(const engine::BinaryMessenger::Endpoint& messenger) : channel_(messenger) {}

  // The runner's map as it arrives (keys used: "appName", "windowTitle");
  // none for an empty answer, and after one severe log line when the call fails.
  QCoro::Task<std::optional<QVariantMap>> getFocusedWindow() const;

 private:
  WindowControlChannel channel_;
};

}  // namespace app
