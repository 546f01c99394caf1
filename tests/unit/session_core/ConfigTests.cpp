/*
 * Checks where configuration values come from: the process environment first, then a line of a
 * .env file, then a built-in default. The fixture moves into a fresh temporary directory, unsets
 * the known variables and unregisters the asset .env, so that a case starts without any of these
 * sources and adds the ones it needs. A case then writes files or sets variables, runs
 * initialize() and compares getters or captured log lines. Working directory, environment,
 * resource registration and Config's state belong to the whole process, so they are put back or
 * reset after each test.
 */
#include "LogCapture.h"
#include "SessionTestKit.h"
#include "config.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>
#include <vector>

// The test binary carries an asset ".env" (env_asset.qrc); it is taken out
// except where a case wants it. Resource functions live in the global namespace.
static bool g_assetEnvRegistered = true;
// Does something only on a change of state, which g_assetEnvRegistered tracks. The flag starts as
// true because a resource linked into the binary registers itself at start-up, so the first
// setAssetEnv(false) really runs the cleanup.
static void setAssetEnv(bool on) {
  if (on == g_assetEnvRegistered) return;
  if (on) {
    Q_INIT_RESOURCE(env_asset);
  } else {
    Q_CLEANUP_RESOURCE(env_asset);
  }
  g_assetEnvRegistered = on;
}

namespace {

using app::Config;
using app::ConfigKey;
using sessiontest::ScopedEnv;

// A working directory <tmp>/work (its parent <tmp>), no configuration
// variable set, no asset ".env".
class ConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(root_.isValid());
    QDir(root_.path()).mkdir("work");
    previousDir_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(workDir()));
    setAssetEnv(false);
    for (ConfigKey key : Config::kAllKeys) {
      // The name pointer comes from a temporary byte array and is valid only until this statement
      // ends. std::nullopt unsets the variable for as long as the ScopedEnv lives.
      env_.push_back(std::make_unique<ScopedEnv>(Config::variableName(key).toLatin1().constData(), std::nullopt));
    }
    // Set after the loop, so that this value stands even if kAllKeys includes the variable. A
    // request to this address stays on the machine and finds no listener.
    env_.push_back(std::make_unique<ScopedEnv>(
        "REMOTE_CONFIG_URL",
        QStringLiteral("http://127.0.0.1:%1/remote-config/default.json").arg(sessiontest::closedLoopbackPort())));
  }

  void TearDown() override {
    // Leaves the temporary directory before root_ deletes it, since some platforms refuse to
    // remove the current directory. The variables come back a little later, when env_ is destroyed
    // together with the fixture.
    QDir::setCurrent(previousDir_);
    setAssetEnv(false);
    Config::resetForTesting();
  }

  QString workDir() const { return root_.path() + "/work"; }

  // ASSERT_TRUE returns from this helper only, which is why it returns void; the calling case goes
  // on after a failed open. The text reaches the disk when `file` is closed at the end of the
  // scope, before the caller runs initialize().
  static void writeFile(const QString& path, const QString& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
  }

  // The reset comes first so that one test can load several setups in turn. waitFor runs an event
  // loop until the coroutine has finished, so callers can read the getters straight away.
  static void initialize() {
    Config::resetForTesting();
    QCoro::waitFor(Config::initialize());
  }

  QTemporaryDir root_;
  QString previousDir_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
};

TEST_F(ConfigTest, EnvironmentWinsWhenSetAndNotEmptyThenTheFileThenTheDefault) {
  struct Case {
    const char* name;
    std::optional<QString> env;   // none: unset
    std::optional<QString> file;  // none: the file has no line for the key
    QString expected;
  };
  const QString fallback = Config::defaultValue(ConfigKey::webUrl);
  // Three states of the variable times three of the file line make nine rows. An empty value
  // counts as missing in both sources: an empty variable lets the file's URL through, and when
  // both are empty the default is used.
  const std::vector<Case> cases = {
      {"env set, file value", "https://env.example", "https://file.example", "https://env.example"},
      {"env set, file empty", "https://env.example", "", "https://env.example"},
      {"env set, file absent", "https://env.example", std::nullopt, "https://env.example"},
      {"env empty, file value", "", "https://file.example", "https://file.example"},
      {"env empty, file empty", "", "", fallback},
      {"env empty, file absent", "", std::nullopt, fallback},
      {"env unset, file value", std::nullopt, "https://file.example", "https://file.example"},
      {"env unset, file empty", std::nullopt, "", fallback},
      {"env unset, file absent", std::nullopt, std::nullopt, fallback},
  };
  for (const Case& c : cases) {
    // This unrelated line keeps the file non-empty in the "file absent" rows, so they test a
    // missing key and not a missing file.
    QString text = "CALLBACK_URL_SCHEME=other\n";
    if (c.file) text += "WEB_URL=" + *c.file + "\n";
    writeFile(workDir() + "/.env", text);
    ScopedEnv env("WEB_URL", c.env);
    initialize();
    EXPECT_EQ(Config::web(), c.expected) << c.name;
  }
}

TEST_F(ConfigTest, EnvironmentIsReadAnewOnEveryLookup) {
  writeFile(workDir() + "/.env", "AUTH_BASE_URL_V2=http://file.example/v2\n");
  initialize();
  EXPECT_EQ(Config::authBaseUrlV2(), "http://file.example/v2");
  // Set after initialize() and with no second call, so the new value can only show up if the
  // getter looks at the environment on each read.
  ScopedEnv env("AUTH_BASE_URL_V2", QString("http://env.example/v2"));
  EXPECT_EQ(Config::authBaseUrlV2(), "http://env.example/v2");
}

TEST_F(ConfigTest, EnvFileIsTakenFromTheAssetThenTheCurrentDirectoryThenItsParent) {
  struct Case {
    const char* name;
    bool asset, cwd, parent;
    QString expected;
    QString logLine;
  };
  // getcwd's spelling of the folders (a symlinked /tmp resolved).
  const QString cwd = QDir::currentPath();
  QDir parentDir(cwd);
  parentDir.cdUp();
  // Each row takes away the strongest source of the row before it. Each source holds a URL of its
  // own, so the expected value tells which one was read, and the log line confirms the path.
  const std::vector<Case> cases = {
      {"all three", true, true, true, "https://asset.example",
       "✅ Loaded configuration from .env in root directory"},
      {"current directory and parent", false, true, true, "https://cwd.example",
       "✅ Loaded configuration from absolute path: " + cwd + "/.env"},
      {"parent only", false, false, true, "https://parent.example",
       "✅ Loaded configuration from parent directory: " + parentDir.absolutePath() + "/.env"},
      {"none", false, false, false, Config::defaultValue(ConfigKey::webUrl),
       "ℹ️ .env file not found, using default values: Could not find .env file in any location"},
  };
  for (const Case& c : cases) {
    // Files of the row before must go first: a leftover work/.env would win over the parent's file
    // in the "parent only" row.
    QFile::remove(workDir() + "/.env");
    QFile::remove(root_.path() + "/.env");
    if (c.cwd) writeFile(workDir() + "/.env", "WEB_URL=https://cwd.example\n");
    if (c.parent) writeFile(root_.path() + "/.env", "WEB_URL=https://parent.example\n");
    setAssetEnv(c.asset);
    // The capture has to exist before initialize(), because the source is logged while it is being
    // loaded.
    sessiontest::LogCapture log;
    initialize();
    EXPECT_EQ(Config::web(), c.expected) << c.name;
    EXPECT_TRUE(log.has(c.logLine)) << c.name << "\n" << qPrintable(log.messages().join('\n'));
  }
}

TEST_F(ConfigTest, MissingFileLogsTheDiagnosis) {
  sessiontest::LogCapture log;
  initialize();
  EXPECT_TRUE(log.has("📁 Current directory: " + QDir::currentPath()));
  EXPECT_TRUE(log.has("📄 .env file exists: false"));
  EXPECT_FALSE(log.has("📄 .env file path: "));
  // Settings from the environment alone are normal: nothing above info, no empty trace.
  for (const auto& record : log.records()) {
    EXPECT_LE(record.level, app::Logger::Level::info) << qPrintable(record.message);
    EXPECT_FALSE(record.message.startsWith("Stack trace")) << qPrintable(record.message);
  }
}

TEST_F(ConfigTest, GettersReadTheirValues) {
  initialize();
  EXPECT_EQ(Config::environment(), "development");
  EXPECT_FALSE(Config::isSentryEnabled());
  EXPECT_FALSE(Config::isProduction());
  EXPECT_EQ(Config::updateFeedUrl(), std::nullopt);
  EXPECT_EQ(Config::devVantrelToken(), std::nullopt);
  EXPECT_EQ(Config::forceMacInstallSource(), std::nullopt);
  EXPECT_EQ(Config::updateCheckInterval(), 14400);
  EXPECT_EQ(Config::callbackURLScheme(), "vantrel");
  EXPECT_FALSE(Config::resetPermissionsOnboarding());

  struct Case {
    const char* variable;
    QString value;
    std::function<QString()> read;
    QString expected;
  };
  // Turns flags into text so that one table can hold getters of different types.
  const auto flag = [](bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); };
  // "4h" is no plain number and gives 14400, the same as with nothing set. The permissions flag
  // accepts "TRUE" in capitals, but neither "yes" nor "1". The production check is case-sensitive:
  // "Production" still enables Sentry but does not count as production.
  const std::vector<Case> cases = {
      {"UPDATE_CHECK_INTERVAL", "3600", [] { return QString::number(Config::updateCheckInterval()); }, "3600"},
      {"UPDATE_CHECK_INTERVAL", "4h", [] { return QString::number(Config::updateCheckInterval()); }, "14400"},
      {"RESET_PERMISSIONS_ONBOARDING", "TRUE", [&] { return flag(Config::resetPermissionsOnboarding()); }, "true"},
      {"RESET_PERMISSIONS_ONBOARDING", "yes", [&] { return flag(Config::resetPermissionsOnboarding()); }, "false"},
      {"RESET_PERMISSIONS_ONBOARDING", "1", [&] { return flag(Config::resetPermissionsOnboarding()); }, "false"},
      {"SENTRY_ENVIRONMENT", "production", [&] { return flag(Config::isProduction()) + "/" + flag(Config::isSentryEnabled()); },
       "true/true"},
      {"SENTRY_ENVIRONMENT", "Production", [&] { return flag(Config::isProduction()) + "/" + flag(Config::isSentryEnabled()); },
       "false/true"},
      {"UPDATE_FEED_URL", "https://feed.example/appcast.xml", [] { return Config::updateFeedUrl().value_or("none"); },
       "https://feed.example/appcast.xml"},
  };
  for (const Case& c : cases) {
    // No new initialize() is needed for a row, because the environment is read on each lookup.
    ScopedEnv env(c.variable, c.value);
    EXPECT_EQ(c.read(), c.expected) << c.variable << "=" << qPrintable(c.value);
  }
}

TEST_F(ConfigTest, SecretValuesFromTheFileAreLoggedByNameOnly) {
  writeFile(workDir() + "/.env",
            "DEV_VANTREL_TOKEN=dev-secret-token-123\n"
            "SENTRY_DSN=https://0123456789abcdef0123456789abcdef@errors.example/42\n"
            "WEB_URL=https://web.example\n");
  sessiontest::LogCapture log;
  initialize();
  // contains() on a string list compares whole entries, so these lines prove that nothing follows
  // the name of a secret, while the harmless URL is logged with its value.
  EXPECT_TRUE(log.messages().contains("📝 Loaded config: DEV_VANTREL_TOKEN"));
  EXPECT_TRUE(log.messages().contains("📝 Loaded config: SENTRY_DSN"));
  EXPECT_TRUE(log.messages().contains("📝 Loaded config: WEB_URL=https://web.example"));
  // Searches the complete output, not just the configuration lines. Looking for a part of the
  // DSN's key also catches a shortened form of it.
  const QString all = log.lines().join('\n');
  EXPECT_FALSE(all.contains("dev-secret-token-123"));
  EXPECT_FALSE(all.contains("0123456789abcdef"));
  EXPECT_EQ(Config::devVantrelToken(), QString("dev-secret-token-123"));
}

TEST_F(ConfigTest, ReadingBeforeInitializeIsAStateError) {
  // Config is shared by the whole process and SetUp does not reset it, so a state left by another
  // test has to be dropped here.
  Config::resetForTesting();
  // A try block instead of EXPECT_THROW, because the message is checked as well. FAIL() is reached
  // only when web() returns normally.
  try {
    Config::web();
    FAIL() << "no error";
  } catch (const std::logic_error& e) {
    EXPECT_STREQ(e.what(), "Config has not been initialized. Call Config.initialize() first.");
  }
}

}  // namespace
