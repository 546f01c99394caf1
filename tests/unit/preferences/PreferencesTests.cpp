#include "services/Preferences.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using app::Preferences;

namespace {

qint64 folderBytes(const QString& path) {
  qint64 total = 0;
  QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) total += QFileInfo(it.next()).size();
  return total;
}

void writeEveryKind(Preferences& p, const QString& large) {
  ASSERT_TRUE(p.setString("text", QString::fromUtf8("Grüße, \"quoted\" = [x] 🎙️")));
  ASSERT_TRUE(p.setString("empty", ""));
  ASSERT_TRUE(p.setString("looks/like\\a group", "slashes"));
  ASSERT_TRUE(p.setBool("flag", false));
  ASSERT_TRUE(p.setInt("count", -(qint64(1) << 40)));
  ASSERT_TRUE(p.setDouble("ratio", 0.1));
  ASSERT_TRUE(p.setStringList("none", {}));
  ASSERT_TRUE(p.setStringList("one", {"a, b"}));
  ASSERT_TRUE(p.setStringList("many", {"x", "", "y,z"}));
  ASSERT_TRUE(p.setString("pending_items", large));
}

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
  const QString large = QString(3 * 1024 * 1024, QChar(u'é'));
  QTemporaryDir dir;
  {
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

}  // namespace
