#pragma once

#include "runner/channels/MethodChannelHandler.h"

#include <QVariantMap>

namespace runner {

class MacNativeApiClient;
class UploadEngine;
class UploadSessionStore;
struct MacNativeUploadSession;

// The upload engine's base URL and token from the app, the stored sessions
// it has not finished, their resumption, progress and abort. Holds no state
// of its own; the token is never written to the console. Thread: main thread.
class NativeUploadConfigChannel : public MethodChannelHandler {
 public:
  NativeUploadConfigChannel(const engine::BinaryMessenger::Endpoint& messenger, MacNativeApiClient& apiClient,
                            UploadEngine& uploads, UploadSessionStore& sessions);

  // One item of getIncompleteUploadSessions.
  static QVariantMap sessionItem(const MacNativeUploadSession& session);

 private:
  MacNativeApiClient& apiClient_;
  UploadEngine& uploads_;
  UploadSessionStore& sessions_;
};

}  // namespace runner
