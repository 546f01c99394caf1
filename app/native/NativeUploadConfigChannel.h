#pragma once

#include "engine/BinaryMessenger.h"
#include "native/NativeApiConfig.h"
#include "native/NativeReply.h"

#include <QCoroTask>

namespace app {

// The runner's background-upload configuration channel. Calls never raise
// for a runner error; they raise only when the arguments cannot be encoded.
class NativeUploadConfigChannel {
 public:
  explicit NativeUploadConfigChannel(const engine::BinaryMessenger::Endpoint& messenger);

  // "configureNativeApiClient" {"baseUrl", "authToken"}: whether the runner took it.
  QCoro::Task<NativeReply<bool>> configureNativeApiClient(NativeApiConfig config) const;
  // "updateNativeAuthToken" {"authToken"}.
  QCoro::Task<NativeAck> updateNativeAuthToken(QString authToken) const;
  // "clearNativeApiConfig".
  QCoro::Task<NativeAck> clearNativeApiConfig() const;
  // "getIncompleteUploadSessions": whether one of them uploads `fileId`
  // (false too when the runner does not answer).
  QCoro::Task<bool> holdsUploadOf(QString fileId) const;

 private:
  const engine::BinaryMessenger::Endpoint& messenger_;
};

}  // namespace app
