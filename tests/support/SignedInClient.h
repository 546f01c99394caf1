#pragma once

#include "InstantSecureStore.h"

#include "config.h"
#include "services/ApiClient.h"
#include "services/SecureStorageService.h"

#include <QCoroTask>
#include <QString>

#include <memory>

namespace testsupport {

// What a fixture over the fake service begins with: the configuration
// pointed at the service, the keychain in memory, and an API client signed
// in as the demo user.
class SignedInClient {
 public:
  struct Options {
    QString webUrl;           // none: the configuration's own
    QString remoteConfigUrl;  // none: a closed loopback port
  };

  explicit SignedInClient(const QString& apiBaseUrl, Options options = {}) {
    qputenv(qPrintable(app::Config::variableName(app::ConfigKey::authBaseUrlV2)), apiBaseUrl.toUtf8());
    if (!options.webUrl.isEmpty()) {
      qputenv(qPrintable(app::Config::variableName(app::ConfigKey::webUrl)), options.webUrl.toUtf8());
    }
    const QString remote =
        options.remoteConfigUrl.isEmpty() ? QStringLiteral("http://127.0.0.1:9/remote.json") : options.remoteConfigUrl;
    qputenv(qPrintable(app::Config::variableName(app::ConfigKey::remoteConfigUrl)), remote.toUtf8());
    app::Config::resetForTesting();
    QCoro::waitFor(app::Config::initialize());
    client_ = std::make_unique<app::ApiClient>(keychainClient_);
    signIn();
  }
  ~SignedInClient() = default;
  SignedInClient(const SignedInClient&) = delete;
  SignedInClient& operator=(const SignedInClient&) = delete;

  app::ApiClient& api() const { return *client_; }
  void signIn() { QCoro::waitFor(client_->saveToken(QStringLiteral("demo-token"))); }
  void signOut() { QCoro::waitFor(client_->clearToken()); }

 private:
  InstantSecureStore keychain_;
  app::SecureStorageService keychainClient_{keychain_};
  std::unique_ptr<app::ApiClient> client_;
};

}  // namespace testsupport
