#pragma once

#include <QCoroTask>
#include <QMap>
#include <QString>

#include <array>
#include <optional>

namespace app {

// The deployment settings, in the order the environment file is read and logged.
enum class ConfigKey {
  authBaseUrlV2,
  authBaseUrlV1,
  webUrl,
  callbackUrlScheme,
  devVantrelToken,
  geminiProxyUrl,
  resetPermissionsOnboarding,
  forceMacInstallSource,
  sentryEnvironment,
  sentryDsn,
  updateFeedUrl,
  updateCheckInterval,
  // Where the remote configuration is published; a setting so that tests and
  // staging builds can point it elsewhere.
  remoteConfigUrl,
  // The product-analytics service: its address and the project's key.
  analyticsHost,
  analyticsProjectKey,
};

// Every value is text: the environment variable when set and not empty, else
// the environment file's value, else the built-in default.
class Config {
 public:
  static constexpr std::array kAllKeys{
      ConfigKey::authBaseUrlV2,       ConfigKey::authBaseUrlV1,
      ConfigKey::webUrl,              ConfigKey::callbackUrlScheme,
      ConfigKey::devVantrelToken,     ConfigKey::geminiProxyUrl,
      ConfigKey::resetPermissionsOnboarding, ConfigKey::forceMacInstallSource,
      ConfigKey::sentryEnvironment,   ConfigKey::sentryDsn,
      ConfigKey::updateFeedUrl,       ConfigKey::updateCheckInterval,
      ConfigKey::remoteConfigUrl,     ConfigKey::analyticsHost,
      ConfigKey::analyticsProjectKey,
  };

  static QString variableName(ConfigKey key);
  static QString defaultValue(ConfigKey key);

  // Sets up logging, reads the environment file and loads the remote
  // configuration; with `waitForRemoteConfig` false only its local copy is
  // made active, and fetchRemoteConfig() fetches the published one later.
  // Never fails; a second call returns at once.
  static QCoro::Task<> initialize(bool waitForRemoteConfig = true);
  static bool isInitialized();
  // The published remote configuration, fetched behind the first frame (or
  // when a signed-out screen needs it first); it applies when it comes. Starts
  // the fetch at most once, and only after initialize() without the wait.
  static void fetchRemoteConfig();

  // Throws std::logic_error before initialize() has finished.
  static QString _getConfig(ConfigKey key);

  static QString authBaseUrlV2();
  static QString authBaseUrl1();
  static QString web();
  static QString callbackURLScheme();
  static QString geminiProxyUrl();
  static std::optional<QString> devVantrelToken();
  static QString environment();
  static bool isSentryEnabled();
  static bool isProduction();
  static QString sentryDsn();
  static std::optional<QString> updateFeedUrl();
  static int updateCheckInterval();
  static std::optional<QString> forceMacInstallSource();
  static bool resetPermissionsOnboarding();
  static QString remoteConfigUrl();
  // None when not set: analytics then sends nothing.
  static std::optional<QString> analyticsHost();
  static std::optional<QString> analyticsProjectKey();

  // Tests run initialize() again with other files and variables.
  static void resetForTesting();

 private:
  static QCoro::Task<> loadRemoteConfig(QString url);
  static QString lookup(ConfigKey key);
  static bool loadEnvFile(QString* error);
  static void logMissingEnvFile(const QString& error);
};

}  // namespace app
