/*
 * Drives the key-value store through its public calls, once on a folder and once in memory, and
 * looks at the folder from outside between calls. One helper writes a value of each kind and its
 * partner checks the same keys, so the two must change together. Byte counts on disk show that
 * large values do not swell the INI file and leave nothing behind. The last test swaps a stored
 * file for a poisoned one while no store is open, reopens, and follows the value from absent to
 * written afresh.
 */
#include "PoisonedFiles.h"
#include "services/Preferences.h"
#include "utils/Logger.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <vector>

using app::Preferences;

namespace {

// Subfolders are walked too, so a large value's file under "large" counts along with the INI file.
qint64 folderBytes(const QString& path) {
  qint64 total = 0;
  QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) total += QFileInfo(it.next()).size();
  return total;
}

// An ASSERT here returns from this helper only; the caller still goes on to its own checks.
void writeEveryKind(Preferences& p, const QString& large) {
  ASSERT_TRUE(p.setString("text", QString::fromUtf8("Grüße, \"quoted\" = [x] 🎙️")));
  ASSERT_TRUE(p.setString("empty", ""));
  ASSERT_TRUE(p.setString("looks/like\\a group", "slashes"));
  ASSERT_TRUE(p.setBool("flag", false));
  // This is -1099511627776, which does not fit in 32 bits, so a narrowed integer would show.
  ASSERT_TRUE(p.setInt("count", -(qint64(1) << 40)));
  ASSERT_TRUE(p.setDouble("ratio", 0.1));
  // These lists are ones that a plain joining on commas would confuse: no items, one item holding
  // a comma, and three items of which the middle one is empty.
  ASSERT_TRUE(p.setStringList("none", {}));
  ASSERT_TRUE(p.setStringList("one", {"a, b"}));
  ASSERT_TRUE(p.setStringList("many", {"x", "", "y,z"}));
  ASSERT_TRUE(p.setString("pending_items", large));
}

// The getters return optionals, so a stored false or empty string is told apart from a missing
// value: an empty optional equals neither.
void expectEveryKind(const Preferences& p, const QString& large) {
  EXPECT_EQ(p.getString("text"), QString::fromUtf8("Grüße, \"quoted\" = [x] 🎙️"));
  EXPECT_EQ(p.getString("empty"), QString(""));
  EXPECT_EQ(p.getString("looks/like\\a group"), QString("slashes"));
  EXPECT_EQ(p.getBool("flag"), false);
  EXPECT_EQ(p.getInt("count"), -(qint64(1) << 40));
  EXPECT_EQ(p.getDouble("ratio"), 0.1);
  EXPECT_EQ(p.getStringList("none"), QStringList());
  EXPECT_EQ(p.getStringList("one"), QStringList{"a, b"});
  EXPECT_EQ(p.getStringList("many"), (QStringList{"x", "", "y,z"}));
  EXPECT_EQ(p.getString("pending_items"), large);
  // A read of another kind finds nothing rather than a converted value.
  EXPECT_FALSE(p.getInt("text").has_value());
  EXPECT_FALSE(p.getBool("count").has_value());
  EXPECT_FALSE(p.getString("flag").has_value());
  EXPECT_FALSE(p.getString("missing").has_value());
}

TEST(Preferences, KeepsEveryKindAcrossARestartAndInMemory) {
  // Each é takes two bytes in UTF-8, so these 3145728 characters are 6 MiB when encoded that way.
  const QString large = QString(3 * 1024 * 1024, QChar(u'é'));
  QTemporaryDir dir;
  {
    // The inner scope destroys this store before the next one opens, so the values checked below
    // come from disk.
    auto p = Preferences::open(dir.path());
    writeEveryKind(*p, large);
  }
  auto reopened = Preferences::open(dir.path());
  expectEveryKind(*reopened, large);
  EXPECT_EQ(reopened->keys().size(), 10);

  auto memory = Preferences::inMemory();
  writeEveryKind(*memory, large);
  expectEveryKind(*memory, large);
}

TEST(Preferences, LargeValuesLiveApartSoSmallWritesStaySmall) {
  QTemporaryDir dir;
  auto p = Preferences::open(dir.path());
  ASSERT_TRUE(p->setString("initial_data", QString(2 * 1024 * 1024, 'x')));
  ASSERT_TRUE(p->setBool("flag", true));
  // The flag is written after the 2 MiB value, and the INI file still stays under 4 KiB.
  EXPECT_LT(QFileInfo(dir.filePath("preferences.ini")).size(), 4096);

  // Shrinking a value below the threshold, removing it, and clearing leave no file behind.
  ASSERT_TRUE(p->setString("initial_data", "small now"));
  EXPECT_EQ(p->getString("initial_data"), QString("small now"));
  EXPECT_LT(folderBytes(dir.path()), 4096);
  ASSERT_TRUE(p->setString("initial_data", QString(100000, 'y')));
  ASSERT_TRUE(p->remove("initial_data"));
  EXPECT_FALSE(p->containsKey("initial_data"));
  EXPECT_LT(folderBytes(dir.path()), 4096);
  ASSERT_TRUE(p->setString("again", QString(100000, 'z')));
  ASSERT_TRUE(p->clear());
  EXPECT_TRUE(p->keys().isEmpty());
  EXPECT_LT(folderBytes(dir.path()), 4096);
}

TEST(Preferences, OverwritingChangesTheKind) {
  auto p = Preferences::inMemory();
  p->setInt("k", 3);
  p->setString("k", "3");
  EXPECT_FALSE(p->getInt("k").has_value());
  EXPECT_EQ(p->getString("k"), QString("3"));
}

// Another program can leave a link, a FIFO, a device or a huge file where
// the store keeps its INI file or a large value: none of them is followed,
// waited on or read whole; each is set aside and logged, its value reads as
// absent, and the next write makes a regular file of the store's own.
TEST(Preferences, APoisonedFileIsSetAsideReadAsAbsentAndNeverWrittenThrough) {
  QStringList logged;
  const app::Logger::Level level = app::Logger::rootLevel();
  app::Logger::setRootLevel(app::Logger::Level::all);
  const int sink = app::Logger::addSink([&](const app::Logger::Record& r) { logged << r.message; });
  const QString large = QString(100000, 'L');
  struct Target {
    const char* name;
    std::function<QString(const QString& dir)> path;  // of the file, once a store has written it
    const char* key;                                  // the value the file holds
    // One byte past the store's own limit for that kind of file.
    qint64 oversized;
  };
  const std::vector<Target> targets = {
      {"the INI file", [](const QString& dir) { return dir + "/preferences.ini"; }, "small",
       Preferences::kMaxIniBytes + 1},
      {"a large value's file",
       [](const QString& dir) {
         // The store picks this file's name, so it is found by listing. Unless there is exactly
         // one file the path is empty, and the test stops at the check on it.
         const QStringList files = QDir(dir + "/large").entryList(QDir::Files);
         return files.size() == 1 ? dir + "/large/" + files.first() : QString();
       },
       "large", Preferences::kMaxLargeValueFileBytes + 1},
  };
  // It has a value for "small", so a link that was followed could give "from the canary" where the
  // test expects nothing.
  const QByteArray canaryText = "[values]\nsmall=s:from the canary\n";
  for (const Target& target : targets) {
    for (const testsupport::Poison& poison : testsupport::poisonsFor(target.oversized)) {
      SCOPED_TRACE(std::string(poison.name) + " as " + target.name);
      QTemporaryDir dir;
      const QString canary = dir.filePath("canary.ini");
      {
        QFile file(canary);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(canaryText);
      }
      const QString store = dir.filePath("preferences");
      {
        // The store is closed at the end of this scope, before its file is swapped.
        auto p = Preferences::open(store);
        ASSERT_TRUE(p->setString("small", "kept"));
        ASSERT_TRUE(p->setString("large", large));
      }
      const QString path = target.path(store);
      ASSERT_FALSE(path.isEmpty());
      ASSERT_TRUE(QFile::remove(path));
      std::unique_ptr<testsupport::FifoTrap> trap;
      if (!poison.make(path, canary, trap)) {
        std::cout << "[  SKIPPED ] cannot make " << poison.name << " here\n";
        continue;
      }
      // Drops what the set-up logged, so the message looked for below comes from the reopening.
      logged.clear();

      QElapsedTimer reading;
      reading.start();
      auto p = Preferences::open(store);
      EXPECT_FALSE(p->getString(target.key).has_value());
      // Opening a FIFO for reading normally blocks until a writer comes; the bound catches such a
      // wait, or a long read.
      EXPECT_LT(reading.elapsed(), 2000);
      std::cout << "[ poisoned ] " << poison.name << " as " << target.name << ": read in " << reading.elapsed()
                << " ms\n";
      EXPECT_TRUE(logged.join('\n').contains("⚠️ Unusable file")) << logged.join('\n').toStdString();
      // A fresh file of the store's own takes the place.
      ASSERT_TRUE(p->setString(target.key, QString(target.key) == "large" ? large : QString("fresh")));
      // Closed first, so that the next line reads the new value from disk.
      p.reset();
      EXPECT_TRUE(Preferences::open(store)->getString(target.key).has_value());
      testsupport::expectSetAside(path, canary, canaryText, trap);
    }
  }
  app::Logger::removeSink(sink);
  app::Logger::setRootLevel(level);
}

}  // namespace
