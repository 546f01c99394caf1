#pragma once

#include "engine/BinaryMessenger.h"
#include "native/NativeUploadConfigChannel.h"

#include <QCoroTask>
#include <QString>
#include <QVariant>

namespace app {

class ApiClient;

// Keeps the runner's background uploader supplied with the API base URL and
// the current token. The token never appears in a log line.
class NativeUploadService {
 public:
  NativeUploadService(const engine::BinaryMessenger::Endpoint& messenger, ApiClient& client);

  // "configureNativeApiClient" {"baseUrl", "authToken"}: the runner's flag;
  // false without a token and on any error. Never raises.
  QCoro::Task<bool> configure();
  // "updateNativeAuthToken" {"authToken"}; errors are logged.
  QCoro::Task<> updateAuthToken();
  // "clearNativeApiConfig": the runner forgets the base URL and token; errors are logged.
  QCoro::Task<> clearConfiguration();

 private:
  // Logs how an acknowledged call ended; errors are swallowed.
  static void logOutcome(const NativeAck& reply, const QString& done, const QString& failed);

  NativeUploadConfigChannel channel_;
  ApiClient& client_;
};

}  // namespace app
