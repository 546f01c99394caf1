/*
 * The version comparison and the decision built on it are tested without network or channel. World
 * supplies the inputs the service asks for through callbacks: whether configuration is loaded, its
 * notification object, the kind of install and the running version. run() performs one check, and
 * the result is either an UpdateInfo or nothing. Bad data and exceptions must end as nothing, with
 * a severe log line in the tested cases.
 */
#include "features/desktop_integration/UpdateCheckerService.h"
#include "utils/Logger.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonArray>

#include <stdexcept>

namespace {

using app::UpdateCheckerService;
using app::UpdateInfo;

// The comparison is strict, so equal versions are not lower in either direction.
TEST(VersionOrder, ComparesTheFirstThreePartsByTheirLeadingDigits) {
  struct Case {
    const char* name;
    const char* a;
    const char* b;
    bool lower;
  };
  // Parts are compared as numbers from left to right: for 1.9.9 and 1.10 the first parts are equal
  // and 9 is below 10, so the first is lower. Text after the leading digits is cut off, which
  // turns "3-beta" into 3 and "rc1", having none, into 0.
  const std::vector<Case> cases = {
      {"missing part is zero", "1.2", "1.2.0", false},
      {"missing part is zero, other way", "1.2.0", "1.2", false},
      {"numbers, not text", "1.9.9", "1.10", true},
      {"larger minor", "1.10.0", "1.9.3", false},
      {"fourth part ignored", "2.0.0.5", "2.0.0.9", false},
      {"pre-release keeps its patch", "1.2.3-beta", "1.2.1", false},
      {"build suffix keeps its patch", "1.2.3+45", "1.2.1", false},
      {"pre-release against the next patch", "1.2.3-beta", "1.2.4", true},
      {"no digits count as zero", "1.2.rc1", "1.2.1", true},
      {"equal", "3.0.1", "3.0.1", false},
      {"major decides", "2.0.0", "10.0.0", true},
      {"spaces around", " 1.2.3 ", "1.2.4", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpdateCheckerService::isVersionLower(c.a, c.b), c.lower) << c.name;
  }
}

// The callbacks capture this and read the fields when called, so a World must outlive its service,
// and a field changed between runs takes effect in the next one.
struct World {
  bool initialized = true;
  std::optional<QJsonObject> notification;
  bool throwOnRead = false;
  bool direct = true;
  QString version = QStringLiteral("1.9.3");
  int awaited = 0;

  UpdateCheckerService service() {
    return UpdateCheckerService({
        [this]() -> QCoro::Task<> {
          ++awaited;
          co_return;
        },
        [this] { return initialized; },
        [this]() -> std::optional<QJsonObject> {
          // Stands for a configuration value of the wrong type, which makes the read itself throw.
          if (throwOnRead) throw std::invalid_argument("updateNotification is not a map");
          return notification;
        },
        [this] { return direct; },
        [this] { return version; },
    });
  }
};

QJsonObject entry(const char* latest, QJsonObject extra = {}) {
  QJsonObject e{{"enabled", true}, {"latestVersion", latest}};
  // Extra keys go in last, so an extra named enabled or latestVersion would replace the default.
  for (auto it = extra.begin(); it != extra.end(); ++it) e.insert(it.key(), it.value());
  return e;
}

std::optional<UpdateInfo> run(World& world) {
  auto task = world.service().checkForUpdate();
  return QCoro::waitFor(task);
}

TEST(UpdateCheck, ReadsThePlatformEntryOfThisInstallAndItsTypes) {
  struct Case {
    const char* name;
    bool initialized;
    std::optional<QJsonObject> notification;
    // A direct install reads macOSDirect and falls back to macOS; any other install reads macOS
    // alone.
    bool direct;
    QString running;
    std::optional<UpdateInfo> expected;
  };
  // In order: running version, latest version, available, below minimum, update URL.
  const UpdateInfo found{"1.9.3", "1.10.0", true, false, std::nullopt};
  // Types are strict: "true" as text does not enable an entry, and a numeric title voids it
  // although UpdateInfo holds no title. The minimum matters just when there is a newer version:
  // with 1.9.3 running, latest 2.1.0 and minimum 2.0.0 sets belowMinimum, a minimum of 1.9.3 does
  // not, and latest 1.9.3 gives nothing even with minimum 2.0.0. An empty running version gives
  // nothing too, instead of counting as 0.0.0.
  const std::vector<Case> cases = {
      {"not initialised", false, QJsonObject{{"macOSDirect", entry("1.10.0")}}, true, "1.9.3", std::nullopt},
      {"no entry", true, std::nullopt, true, "1.9.3", std::nullopt},
      {"direct entry", true, QJsonObject{{"macOSDirect", entry("1.10.0")}}, true, "1.9.3", found},
      {"equal after padding", true, QJsonObject{{"macOSDirect", entry("1.2")}}, true, "1.2.0", std::nullopt},
      {"enabled as text", true,
       QJsonObject{{"macOSDirect", QJsonObject{{"enabled", "true"}, {"latestVersion", "1.10.0"}}}}, true, "1.9.3",
       std::nullopt},
      {"enabled false", true,
       QJsonObject{{"macOSDirect", QJsonObject{{"enabled", false}, {"latestVersion", "1.10.0"}}}}, true, "1.9.3",
       std::nullopt},
      {"direct falls back to macOS", true, QJsonObject{{"macOS", entry("1.10.0")}}, true, "1.9.3", found},
      {"direct prefers its own entry", true,
       QJsonObject{{"macOS", entry("5.0.0")}, {"macOSDirect", entry("1.10.0")}}, true, "1.9.3", found},
      {"store ignores macOSDirect", true, QJsonObject{{"macOSDirect", entry("1.10.0")}}, false, "1.9.3", std::nullopt},
      {"store reads macOS", true, QJsonObject{{"macOS", entry("1.10.0")}}, false, "1.9.3", found},
      {"no latest version", true, QJsonObject{{"macOSDirect", QJsonObject{{"enabled", true}}}}, true, "1.9.3",
       std::nullopt},
      {"latest version a number", true,
       QJsonObject{{"macOSDirect", QJsonObject{{"enabled", true}, {"latestVersion", 2}}}}, true, "1.9.3", std::nullopt},
      {"numeric title", true, QJsonObject{{"macOSDirect", entry("1.10.0", {{"title", 7}})}}, true, "1.9.3",
       std::nullopt},
      {"text title is fine", true, QJsonObject{{"macOSDirect", entry("1.10.0", {{"title", "New!"}})}}, true, "1.9.3",
       found},
      {"entry not a map", true, QJsonObject{{"macOSDirect", "1.10.0"}}, true, "1.9.3", std::nullopt},
      {"updateUrl a number", true, QJsonObject{{"macOS", entry("1.10.0", {{"updateUrl", 1}})}}, false, "1.9.3",
       std::nullopt},
      {"with update url", true,
       QJsonObject{{"macOS", entry("1.10.0", {{"updateUrl", "https://store.example.test/app"}})}}, false, "1.9.3",
       UpdateInfo{"1.9.3", "1.10.0", true, false, QStringLiteral("https://store.example.test/app")}},
      {"below the minimum", true, QJsonObject{{"macOSDirect", entry("2.1.0", {{"minimumVersion", "2.0.0"}})}}, true,
       "1.9.3", UpdateInfo{"1.9.3", "2.1.0", true, true, std::nullopt}},
      {"at the minimum", true, QJsonObject{{"macOSDirect", entry("2.1.0", {{"minimumVersion", "1.9.3"}})}}, true,
       "1.9.3", UpdateInfo{"1.9.3", "2.1.0", true, false, std::nullopt}},
      {"minimum alone tells nothing", true,
       QJsonObject{{"macOSDirect", entry("1.9.3", {{"minimumVersion", "2.0.0"}})}}, true, "1.9.3", std::nullopt},
      {"beta is not told to go back", true,
       QJsonObject{{"macOSDirect", entry("1.2.1", {{"minimumVersion", "1.2.1"}})}}, true, "1.2.3-beta", std::nullopt},
      {"build number kept", true, QJsonObject{{"macOSDirect", entry("1.2.1")}}, true, "1.2.3+45", std::nullopt},
      {"unknown running version", true, QJsonObject{{"macOSDirect", entry("1.10.0")}}, true, "", std::nullopt},
  };
  for (const Case& c : cases) {
    World world;
    world.initialized = c.initialized;
    world.notification = c.notification;
    world.direct = c.direct;
    world.version = c.running;
    EXPECT_EQ(run(world), c.expected) << c.name;
  }
}

TEST(UpdateCheck, AFailureOnTheWayIsNoUpdateAndASevereLine) {
  std::vector<app::Logger::Record> records;
  // The sink writes to the local records, so it must be removed before they go. The checks up to
  // that point are EXPECTs, which do not leave the test early.
  const int sink = app::Logger::addSink([&](const app::Logger::Record& r) { records.push_back(r); });
  World world;
  world.throwOnRead = true;
  EXPECT_EQ(run(world), std::nullopt);
  world.throwOnRead = false;
  // The second failure is of another kind: the read succeeds, but message is an array where a text
  // belongs.
  world.notification = QJsonObject{{"macOSDirect", entry("1.10.0", {{"message", QJsonArray{}}})}};
  EXPECT_EQ(run(world), std::nullopt);
  app::Logger::removeSink(sink);
  const auto severe = std::count_if(records.begin(), records.end(), [](const app::Logger::Record& r) {
    return r.level == app::Logger::Level::severe && r.loggerName == "UpdateCheckerService";
  });
  // One line for each failing run; lines from other loggers are filtered out by name.
  EXPECT_EQ(severe, 2);
  EXPECT_EQ(world.awaited, 2);  // a running load of the configuration is waited for first
}

TEST(UpdateCheck, TheTextFormNamesEveryField) {
  // The URL is empty here and leaves no trace in the text. The extra parentheses keep the macro
  // from splitting the braces at their commas.
  EXPECT_EQ((UpdateInfo{"1.0.0", "1.1.0", true, true, std::nullopt}).toString(),
            "UpdateInfo(current: 1.0.0, latest: 1.1.0, available: true, belowMinimum: true)");
}

}  // namespace
