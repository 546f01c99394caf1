#pragma once

#include "engine/BinaryMessenger.h"

#include <QCoroTask>
#include <QString>
#include <QVariant>

namespace app {

class ApiClient;

// Keeps the runner's background uploader supplied with the API base URL and
// the current token, over "io.vantrel.app.native_upload_config". The token
// never appears in a log line.
class NativeUploadService {
 public:
  static constexpr const char* kChannel = "io.vantrel.app.native_upload_config";

  NativeUploadService(const engine::BinaryMessenger::Endpoint& messenger, ApiClient& client);

  // "configureNativeApiClient" {"baseUrl", "authToken"}: the runner's flag;
  // false without a token and on any error. Never raises.
  QCoro::Task<bool> configure();
  // "enableNativeBackgroundUpload" {"enable": true}. A runner error is
  // logged; a method the runner does not know raises AppException.
  QCoro::Task<> setEnabled();
  // "updateNativeAuthToken" {"authToken"}; errors are logged.
  QCoro::Task<> updateAuthToken();
  // "clearNativeApiConfig": the runner forgets the base URL and token; errors are logged.
  QCoro::Task<> clearConfiguration();

 private:
  // One call whose runner errors are logged and swallowed.
  QCoro::Task<> callLogged(QString method, QVariant arguments, QString done, QString failed);

  const engine::BinaryMessenger::Endpoint& messenger_;
  ApiClient& client_;
};

}  // namespace app
