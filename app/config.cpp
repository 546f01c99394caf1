/*
 * Resolves the deployment settings from three layers: the process environment first, then the
 * values read from an .env file, then a built-in table. initialize() must run before the public
 * getters, which go through _getConfig() and throw until it has. It seeds a map with the defaults,
 * lays the file's values over them, marks the state ready and hands the remote configuration's
 * address to RemoteConfigService. That state lives in namespace-level variables shared by the
 * whole process, while the environment is consulted again on each lookup.
 */
#include "config.h"

#include "services/RemoteConfigService.h"
#include "utils/EnvFile.h"
#include "utils/Logger.h"

#include <QDir>
#include <QFileInfo>

#include <stdexcept>

namespace app {
namespace {

struct KeyInfo {
  const char* variable;
  const char* defaultValue;
};

// There is no default label, so a compiler's switch warnings can point at a new key that has no
// row here. The throw is reached only by a value outside the listed keys, such as a bad cast.
KeyInfo keyInfo(ConfigKey key) {
  switch (key) {
    case ConfigKey::authBaseUrlV2: return {"AUTH_BASE_URL_V2", "https://api.vantrel.io/v2"};
    case ConfigKey::authBaseUrlV1: return {"AUTH_BASE_URL_V1", "https://api.vantrel.io/v1"};
    case ConfigKey::webUrl: return {"WEB_URL", "https://app.vantrel.io"};
    case ConfigKey::callbackUrlScheme: return {"CALLBACK_URL_SCHEME", "vantrel"};
    case ConfigKey::devVantrelToken: return {"DEV_VANTREL_TOKEN", ""};
    case ConfigKey::geminiProxyUrl: return {"GEMINI_PROXY_URL", "https://ai-proxy.vantrel.io"};
    case ConfigKey::resetPermissionsOnboarding: return {"RESET_PERMISSIONS_ONBOARDING", "false"};
    case ConfigKey::forceMacInstallSource: return {"FORCE_MAC_INSTALL_SOURCE", ""};
    case ConfigKey::sentryEnvironment: return {"SENTRY_ENVIRONMENT", "development"};
    case ConfigKey::sentryDsn:
      return {"SENTRY_DSN", "https://7c1e4b9a2f6d8e3c5a0b9d7f1e2c4a6b@o450621885016473.ingest.errors.vantrel.io/450621885337"};
    case ConfigKey::updateFeedUrl: return {"UPDATE_FEED_URL", ""};
    case ConfigKey::updateCheckInterval: return {"UPDATE_CHECK_INTERVAL", "14400"};
    case ConfigKey::remoteConfigUrl:
      return {"REMOTE_CONFIG_URL", "https://storage.vantrel.io/remote-config/default.json"};
    case ConfigKey::analyticsHost: return {"ANALYTICS_HOST", ""};
    case ConfigKey::analyticsProjectKey: return {"ANALYTICS_PROJECT_KEY", ""};
  }
  throw std::invalid_argument("unknown ConfigKey");
}

// Values that never reach a log line.
bool isSecret(ConfigKey key) {
  // Used by the log loop in initialize(): for these keys the line shows the name alone. A new key
  // that holds a credential belongs here too.
  return key == ConfigKey::devVantrelToken || key == ConfigKey::sentryDsn || key == ConfigKey::analyticsProjectKey;
}

bool g_initialized = false;
// Keyed by variable name, not by ConfigKey. After initialize() it holds an entry for each key in
// kAllKeys.
QMap<QString, QString> g_configValues;
// Everything the chosen file contained, including names that match no key; initialize() picks out
// the ones it knows.
QMap<QString, QString> g_envFile;

// Built on first use, so logging does not depend on the order in which globals are constructed.
const Logger& logger() {
  static const Logger logger(QStringLiteral("Config"));
  return logger;
}

// For optional settings, an empty string and a missing value mean the same to the caller.
std::optional<QString> unlessEmpty(const QString& value) {
  if (value.isEmpty()) return std::nullopt;
  return value;
}

}  // namespace

QString Config::variableName(ConfigKey key) { return QString::fromLatin1(keyInfo(key).variable); }

QString Config::defaultValue(ConfigKey key) { return QString::fromUtf8(keyInfo(key).defaultValue); }

QCoro::Task<> Config::initialize(bool waitForRemoteConfig) {
  // The flag is set before the remote load is awaited, so a second call made during that wait
  // returns at once and does not wait for the remote configuration itself.
  if (g_initialized) co_return;
  Logger::setRootLevel(Logger::Level::all);
  Logger::attachConsole();

  g_configValues.clear();
  // Defaults go in first because the file's values replace them by a second insert under the same
  // name.
  for (ConfigKey key : kAllKeys) g_configValues.insert(variableName(key), defaultValue(key));

  logger().info(QStringLiteral("📂 Attempting to load .env file..."));
  QString error;
  if (loadEnvFile(&error)) {
    for (ConfigKey key : kAllKeys) {
      const QString name = variableName(key);
      const QString value = g_envFile.value(name);
      // A line such as "WEB_URL=" with nothing after it keeps the default instead of blanking the
      // setting.
      if (value.isEmpty()) continue;
      g_configValues.insert(name, value);
      logger().fine(QStringLiteral("📝 Loaded config: ") + name + (isSecret(key) ? QString() : QStringLiteral("=") + value));
    }
  } else {
    logMissingEnvFile(error);
  }

  // Once the file is read: the values come from it and the environment.
  g_initialized = true;

  logger().info(QStringLiteral("🌐 Initializing remote configuration"));
  if (waitForRemoteConfig) {
    // The remote address comes from lookup() as well, so an environment variable or the file can
    // redirect it.
    auto remote = loadRemoteConfig(lookup(ConfigKey::remoteConfigUrl));
    co_await remote;
    co_return;
  }
  // The local copy answers until the published one arrives, which nothing
  // on the way to the first frame waits for; readers that need the
  // published one await it.
  RemoteConfigService::instance().prepare(lookup(ConfigKey::remoteConfigUrl));
}

// The task object is dropped at the end of the function, but a QCoro coroutine keeps running
// without it. Nobody sees its result, which is why loadRemoteConfig() handles its own errors.
void Config::fetchRemoteConfig() {
  if (!RemoteConfigService::instance().isFetchPending()) return;
  auto remote = loadRemoteConfig(lookup(ConfigKey::remoteConfigUrl));  // runs on by itself
}

// The address is taken by value so that it lives in the coroutine's frame; a reference to the
// caller's temporary would dangle once the coroutine had suspended.
QCoro::Task<> Config::loadRemoteConfig(QString url) {
  try {
    RemoteConfigService& remote = RemoteConfigService::instance();
    auto initializeCall = remote.initialize(std::move(url));
    co_await initializeCall;
    logger().info(QStringLiteral("✅ Remote configuration loaded:"));
    logger().info(QStringLiteral("   - Version: ") + remote.version().value_or(QStringLiteral("null")));
  } catch (const std::exception& e) {
    // A failed load ends here as a warning, so initialize() still completes and the other settings
    // stay usable.
    logger().warning(QStringLiteral("⚠️ Error initializing remote config: ") + QString::fromUtf8(e.what()));
  }
}

// Tries the places in order and stops at the first file that loads; files are not merged. The ":/"
// path is a Qt resource built into the program, so it wins over files on disk. With /opt/app/bin
// as current directory, the next two are /opt/app/bin/.env and /opt/app/.env. `error` is written
// only when all three fail.
bool Config::loadEnvFile(QString* error) {
  struct Candidate {
    QString path;
    QString loaded;
    QString failed;
  };
  QDir parent = QDir::current();
  // Moves only this QDir object; the process's current directory stays as it is.
  parent.cdUp();
  const QString cwdPath = QDir::currentPath() + QStringLiteral("/.env");
  const QString parentPath = parent.absolutePath() + QStringLiteral("/.env");
  const Candidate candidates[] = {
      {QStringLiteral(":/.env"), QStringLiteral("✅ Loaded configuration from .env in root directory"),
       QStringLiteral("Could not load .env from root directory: ")},
      {cwdPath, QStringLiteral("✅ Loaded configuration from absolute path: ") + cwdPath,
       QStringLiteral("Could not load .env from absolute path: ")},
      {parentPath, QStringLiteral("✅ Loaded configuration from parent directory: ") + parentPath,
       QStringLiteral("Could not load .env from parent directory: ")},
  };
  for (const Candidate& candidate : candidates) {
    QString why;
    if (auto values = EnvFile::load(candidate.path, &why)) {
      g_envFile = *values;
      logger().info(candidate.loaded);
      return true;
    }
    logger().fine(candidate.failed + why);
  }
  *error = QStringLiteral("Could not find .env file in any location");
  return false;
}

void Config::logMissingEnvFile(const QString& error) {
  // Normal when every setting comes from the environment: worth a note, not a warning.
  logger().info(QStringLiteral("ℹ️ .env file not found, using default values: ") + error);
  // Looks at the current directory once more, so the log can tell a file that is absent from one
  // that is there but did not load.
  const QFileInfo file(QStringLiteral(".env"));
  logger().info(QStringLiteral("📁 Current directory: ") + QDir::currentPath());
  logger().info(QStringLiteral("📄 .env file exists: ") + (file.exists() ? QStringLiteral("true") : QStringLiteral("false")));
  if (file.exists()) logger().info(QStringLiteral("📄 .env file path: ") + file.absoluteFilePath());
}

bool Config::isInitialized() { return g_initialized; }

// Does not check g_initialized, since initialize() uses it too. An empty environment variable
// counts as unset: it cannot blank out a value from the file.
QString Config::lookup(ConfigKey key) {
  const QString name = variableName(key);
  // Read anew each time: the environment is the one thing that may change later.
  const QString fromEnvironment = qEnvironmentVariable(name.toLatin1().constData());
  if (!fromEnvironment.isEmpty()) return fromEnvironment;
  const auto it = g_configValues.constFind(name);
  return it != g_configValues.constEnd() ? *it : defaultValue(key);
}

QString Config::_getConfig(ConfigKey key) {
  if (!g_initialized) throw std::logic_error("Config has not been initialized. Call Config.initialize() first.");
  return lookup(key);
}

QString Config::authBaseUrlV2() { return _getConfig(ConfigKey::authBaseUrlV2); }
QString Config::authBaseUrl1() { return _getConfig(ConfigKey::authBaseUrlV1); }
QString Config::web() { return _getConfig(ConfigKey::webUrl); }
QString Config::callbackURLScheme() { return _getConfig(ConfigKey::callbackUrlScheme); }
QString Config::geminiProxyUrl() { return _getConfig(ConfigKey::geminiProxyUrl); }
std::optional<QString> Config::devVantrelToken() { return unlessEmpty(_getConfig(ConfigKey::devVantrelToken)); }
QString Config::environment() { return _getConfig(ConfigKey::sentryEnvironment); }
// The comparison is exact and case-sensitive. "staging" gives true here and false in
// isProduction(); the default, "development", gives false in both.
bool Config::isSentryEnabled() { return environment() != QLatin1String("development"); }
bool Config::isProduction() { return environment() == QLatin1String("production"); }
QString Config::sentryDsn() { return _getConfig(ConfigKey::sentryDsn); }
std::optional<QString> Config::updateFeedUrl() { return unlessEmpty(_getConfig(ConfigKey::updateFeedUrl)); }

int Config::updateCheckInterval() {
  bool ok = false;
  const int seconds = _getConfig(ConfigKey::updateCheckInterval).toInt(&ok, 10);
  // Text that is no whole number, such as "4h", falls back to 14400, the same figure as in the
  // default table, so change both together. Numbers are not range-checked: "0" and "-5" are
  // returned as they are.
  return ok ? seconds : 14400;
}

std::optional<QString> Config::forceMacInstallSource() {
  return unlessEmpty(_getConfig(ConfigKey::forceMacInstallSource));
}

bool Config::resetPermissionsOnboarding() {
  // "TRUE" and "True" count as true; "1" and "yes" do not.
  return _getConfig(ConfigKey::resetPermissionsOnboarding).toLower() == QLatin1String("true");
}

QString Config::remoteConfigUrl() { return _getConfig(ConfigKey::remoteConfigUrl); }
std::optional<QString> Config::analyticsHost() { return unlessEmpty(_getConfig(ConfigKey::analyticsHost)); }
std::optional<QString> Config::analyticsProjectKey() { return unlessEmpty(_getConfig(ConfigKey::analyticsProjectKey)); }

// Clearing the flag is what lets initialize() run in full again. Environment variables are
// untouched and still win in the next lookup.
void Config::resetForTesting() {
  g_initialized = false;
  g_configValues.clear();
  g_envFile.clear();
}

}  // namespace app
