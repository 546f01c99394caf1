/*
 * Checks how the startup cache keeps initial data and per-team Recents pages in a preferences
 * store: how long an entry stays fresh, who may read it, what is left out on writing and what
 * clearing removes. Tests write through the cache's save calls, and several then edit the raw keys
 * underneath to imitate missing or damaged entries before reading back. Key names and stored JSON
 * are thus part of what is pinned down, and a new storage layout needs new expectations here.
 */
#include "LibraryTestKit.h"

#include "services/StartupCacheService.h"
#include "services/models/InitialDataResponse.h"
#include "TestPaths.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using app::StartupCacheService;
using namespace librarytest;
using namespace std::chrono_literals;

namespace {

const QString kTeam = QStringLiteral("team_4b81d0e2");
const QString kInitialTs = QStringLiteral("startup.initial_data.v1.ts");
// The team id is part of the key, so each team has its own page; ".ts" and ".meta" are appended
// for its companions. The id repeats kTeam and must change with it.
const QString kRecentsKey = QStringLiteral("startup.recent_files.v1:team_4b81d0e2");

// An unopened file is reported but does not stop the test, since ASSERT macros cannot be used in a
// function that returns a value; the caller then gets an empty object.
QJsonObject fixtureData(const QString& name) {
  QFile file(testsupport::fixturesDir() + QStringLiteral("/records/") + name);
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(name);
  return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("data")).toObject();
}

QList<app::File> fixtureFiles() {
  QList<app::File> files;
  for (const QJsonValue& v : fixtureData(QStringLiteral("files_page.json")).value(QStringLiteral("fileSystem")).toArray())
    files << app::File::fromJson(v.toObject());
  return files;
}

// toLocalTime changes how the instant is written, not the instant itself.
QString stampAt(const QDateTime& time) { return app::IsoDateTime::fromQDateTime(time.toLocalTime()).toIsoString(); }

// A store of its own and the cache over it.
struct CacheRig {
  std::unique_ptr<app::Preferences> store = app::Preferences::inMemory();
  // Must stay below store: members are initialised in order, and the cache is built from *store.
  StartupCacheService cache{*store};
};

}  // namespace

// Initial data lasts 7 days (7 × 86400 = 604800 s) and a Recents page 15 minutes (900 s). An age
// equal to the limit still counts as fresh, one second more does not.
TEST(StartupCacheService, AgeLimitsAreInclusiveAndUnreadableStampsAreStale) {
  enum class Stamp { written, absent, unreadable, inTheFuture };
  struct Case {
    const char* name;
    bool initialData;  // else the Recents page
    std::chrono::seconds age;
    Stamp stamp;
    bool fresh;
  };
  const std::vector<Case> cases{
      {"initial data exactly 7 days old", true, 604800s, Stamp::written, true},
      {"initial data 7 days and 1 s old", true, 604801s, Stamp::written, false},
      {"initial data stamped in the future", true, 0s, Stamp::inTheFuture, true},
      {"initial data without a stamp", true, 0s, Stamp::absent, false},
      {"recents exactly 900 s old", false, 900s, Stamp::written, true},
      {"recents 901 s old", false, 901s, Stamp::written, false},
      {"recents with an unreadable stamp", false, 0s, Stamp::unreadable, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CacheRig rig;
    // Set up before the save, so that the stamp is taken from the clock that is advanced later.
    VirtualTime time;
    const QString stampKey = c.initialData ? kInitialTs : kRecentsKey + QStringLiteral(".ts");
    if (c.initialData) {
      run(rig.cache.saveInitialData(QJsonObject{{"user", QJsonObject{{"_id", "usr_a"}}}}, QStringLiteral("usr_a")));
    } else {
      run(rig.cache.saveRecentFiles(kTeam, {makeFile("file_1")}, 1, true, 30));
    }
    switch (c.stamp) {
      case Stamp::written: break;
      case Stamp::absent: rig.store->remove(stampKey); break;
      case Stamp::unreadable: rig.store->setString(stampKey, QStringLiteral("yesterday")); break;
      // This row advances the clock by 0 s, so the stamp is still 3600 s ahead when read. A
      // negative age counts as fresh.
      case Stamp::inTheFuture: rig.store->setString(stampKey, stampAt(time.clock.now().addSecs(3600))); break;
    }
    time.clock.advance(c.age);

    if (c.initialData) {
      EXPECT_EQ(run(rig.cache.getInitialData(QStringLiteral("usr_a"))).has_value(), c.fresh);
    } else {
      EXPECT_EQ(run(rig.cache.getRecentFiles(kTeam)).has_value(), c.fresh);
      // The fall-back read ignores the age, never the data.
      const auto stale = run(rig.cache.getRecentFilesIgnoreTTL(kTeam));
      // Holds for each Recents row, including the one whose stamp cannot be read.
      ASSERT_TRUE(stale.has_value());
      EXPECT_EQ(idsOf(stale->files), QStringList{"file_1"});
    }
    // A stale entry is not deleted.
    EXPECT_TRUE(rig.store->containsKey(c.initialData ? QStringLiteral("startup.initial_data.v1") : kRecentsKey));
  }
}

// Ownership is enforced only when both ids are known: usr_b is refused data written by usr_a, but
// gets data written without an id.
TEST(StartupCacheService, InitialDataIsOnlyGivenToItsOwnUser) {
  struct Case {
    const char* name;
    std::optional<QString> writer;
    std::optional<QString> reader;
    bool used;
  };
  const std::vector<Case> cases{
      {"same user", "usr_a", "usr_a", true},
      {"another user", "usr_a", "usr_b", false},
      {"written without a user id", std::nullopt, "usr_b", true},
      {"read without a user id", "usr_a", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CacheRig rig;
    LogCapture log;
    const QJsonObject data{{"team", QJsonObject{{"name", "Demo Team"}}}};
    run(rig.cache.saveInitialData(data, c.writer));
    const auto read = run(rig.cache.getInitialData(c.reader));
    EXPECT_EQ(read.has_value(), c.used);
    if (read) {
      EXPECT_EQ(*read, data);
    }
    if (!c.used) {
      // The id in the message is the writer's, not the reader's.
      EXPECT_TRUE(log.has(QStringLiteral("⚠️ Cached data belongs to different user (usr_a) — ignoring")));
      EXPECT_TRUE(rig.store->containsKey(QStringLiteral("startup.initial_data.v1")));  // A's data stays
    }
  }
}

TEST(StartupCacheService, IntegrationTokensNeverReachThePreferences) {
  CacheRig rig;
  const QJsonObject data = fixtureData(QStringLiteral("init.json"));
  // Proves that the fixture holds a token to begin with; otherwise the checks for its absence
  // would pass without testing anything.
  ASSERT_TRUE(QJsonDocument(data).toJson().contains("demo-google-refresh-token"));

  run(rig.cache.saveInitialData(data, QStringLiteral("usr_7f3a2c91")));

  const QString stored = rig.store->getString(QStringLiteral("startup.initial_data.v1")).value_or(QString());
  // Key names are searched with their quotes, so "token" matches only that exact key and not a
  // longer one ending in the same word.
  for (const char* secret : {"demo-google-access-token", "demo-google-refresh-token", "\"accessToken\"",
                             "\"refreshToken\"", "\"token\""}) {
    EXPECT_FALSE(stored.contains(QLatin1String(secret))) << secret;
  }
  const auto cached = run(rig.cache.getInitialData(QStringLiteral("usr_7f3a2c91")));
  // Also shows that something was stored, as a missing entry would pass the absence checks above
  // too.
  ASSERT_TRUE(cached.has_value());
  // Everything else is kept and still reads as initial data.
  EXPECT_EQ(cached->value("team"), data.value("team"));
  EXPECT_EQ(cached->value("folders"), data.value("folders"));
  const auto meet = (*cached)["integrations"]["google"]["googleMeet"].toObject();
  EXPECT_EQ(meet.value("channelId").toString(), "chn_3e1f");
  EXPECT_EQ((*cached)["user"]["integrations"]["webhooks"], data["user"]["integrations"]["webhooks"]);
  const auto parsed = app::InitialDataResponse::fromJson(*cached);
  EXPECT_EQ(parsed.user.email, "demo@vantrel.test");
}

TEST(StartupCacheService, RecentsPageRoundTripsAndOneBadRecordDiscardsIt) {
  CacheRig rig;
  LogCapture log;
  const QList<app::File> files = fixtureFiles();
  run(rig.cache.saveRecentFiles(kTeam, files, 1, true, 30));

  // The text is compared exactly; it relies on QJsonObject writing its keys in sorted order and on
  // the compact format.
  EXPECT_EQ(rig.store->getString(kRecentsKey + ".meta"), QString(R"({"currentPage":1,"hasMore":true,"totalCount":30})"));
  const auto page = run(rig.cache.getRecentFiles(kTeam));
  ASSERT_TRUE(page.has_value());
  EXPECT_EQ(page->files, files);
  EXPECT_EQ(page->files.first().duration, files.first().duration);
  EXPECT_EQ(page->currentPage, 1);
  EXPECT_TRUE(page->hasMore);
  EXPECT_EQ(page->totalCount, 30);

  // A meta without the count: the number of cached files.
  rig.store->setString(kRecentsKey + ".meta", R"({"currentPage":2})");
  const auto counted = run(rig.cache.getRecentFiles(kTeam));
  ASSERT_TRUE(counted.has_value());
  EXPECT_EQ(counted->totalCount, files.size());
  EXPECT_EQ(counted->currentPage, 2);
  // The page was saved with hasMore true, so false here is the default for a field missing from
  // the meta.
  EXPECT_FALSE(counted->hasMore);

  QJsonArray records = QJsonDocument::fromJson(rig.store->getString(kRecentsKey)->toUtf8()).array();
  // Damages the second record and leaves the first intact, so the empty result below shows that no
  // partial list is returned. The fixture needs at least two files for this.
  QJsonObject broken = records[1].toObject();
  broken["name"] = 42;
  records[1] = broken;
  rig.store->setString(kRecentsKey, QString::fromUtf8(QJsonDocument(records).toJson()));
  EXPECT_FALSE(run(rig.cache.getRecentFiles(kTeam)).has_value());
  EXPECT_TRUE(log.has(QStringLiteral("Failed to read cached recent files")));
  // Ignoring the age does not mean accepting damaged data; this path refuses it too, with a log
  // message of its own.
  EXPECT_FALSE(run(rig.cache.getRecentFilesIgnoreTTL(kTeam)).has_value());
  EXPECT_TRUE(log.has(QStringLiteral("Failed to read stale cached recent files")));
}

TEST(StartupCacheService, ClearingRemovesEveryTeamsPageAndNothingElse) {
  CacheRig rig;
  run(rig.cache.saveRecentFiles(kTeam, {makeFile("file_1")}, 1, false, 1));
  run(rig.cache.saveRecentFiles(QStringLiteral("team_other"), {makeFile("file_2")}, 1, false, 1));
  run(rig.cache.saveInitialData(QJsonObject{{"a", 1}}, QStringLiteral("usr_a")));
  rig.store->setString(QStringLiteral("cachedTeamId"), kTeam);
  // Neither this key nor cachedTeamId belongs to the cache, so both must outlive the two clearing
  // calls.
  rig.store->setStringList(QStringLiteral("pending_items"), {});

  run(rig.cache.clearRecentFiles());
  QStringList keys = rig.store->keys();
  // Sorted so that the comparison does not depend on the order in which the store lists its keys.
  keys.sort();
  EXPECT_EQ(keys, (QStringList{"cachedTeamId", "pending_items", "startup.initial_data.v1", "startup.initial_data.v1.ts",
                               "startup.initial_data.v1.uid"}));

  run(rig.cache.clearAll());
  keys = rig.store->keys();
  keys.sort();
  EXPECT_EQ(keys, (QStringList{"cachedTeamId", "pending_items"}));
}
