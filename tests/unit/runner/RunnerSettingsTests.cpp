#include "runner/support/RunnerLog.h"
#include "runner/support/RunnerSettings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

TEST(RunnerSettings, ValuesSurviveARestartOfTheProcess) {
  QTemporaryDir dir;
  const QString path = dir.filePath("nested/runner-settings.json");
  {
    runner::RunnerSettings settings(path);
    EXPECT_TRUE(settings.setValue("selectedDictationHotkey", "ctrl_r"));
    EXPECT_TRUE(settings.setValue("meetingDetectionEnabled", true));
    EXPECT_TRUE(settings.setValue("meetingDetectionDismissTime", qint64(1765800000123)));
    EXPECT_TRUE(settings.setValue("meetingDetectionDisabledApps", QStringList{"Zoom", "Teams"}));
    EXPECT_TRUE(settings.setValue("gone", 1));
    EXPECT_TRUE(settings.remove("gone"));
  }
  runner::RunnerSettings reread(path);
  EXPECT_EQ(reread.string("selectedDictationHotkey"), QString("ctrl_r"));
  EXPECT_EQ(reread.boolean("meetingDetectionEnabled"), true);
  EXPECT_EQ(reread.integer("meetingDetectionDismissTime"), qint64(1765800000123));
  EXPECT_EQ(reread.stringList("meetingDetectionDisabledApps"), (QStringList{"Zoom", "Teams"}));
  EXPECT_FALSE(reread.contains("gone"));
}

TEST(RunnerSettings, AValueOfAnotherKindReadsAsMissing) {
  runner::RunnerSettings s;  // memory only
  s.setValue("text", "yes");
  s.setValue("flag", true);
  s.setValue("whole", 3);
  s.setValue("fraction", 2.5);
  s.setValue("mixed", QVariantList{"a", 1});
  struct Case {
    const char* key;
    bool isString, isBool, isInteger, isNumber, isStringList;
  };
  const std::vector<Case> cases = {
      {"text", true, false, false, false, false},  {"flag", false, true, false, false, false},
      {"whole", false, false, true, true, false},  {"fraction", false, false, false, true, false},
      {"mixed", false, false, false, false, false}, {"absent", false, false, false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(s.string(c.key).has_value(), c.isString);
    EXPECT_EQ(s.boolean(c.key).has_value(), c.isBool);
    EXPECT_EQ(s.integer(c.key).has_value(), c.isInteger);
    EXPECT_EQ(s.number(c.key).has_value(), c.isNumber);
    EXPECT_EQ(s.stringList(c.key).has_value(), c.isStringList);
  }
  EXPECT_TRUE(s.filePath().isEmpty());
}

TEST(RunnerSettings, AnUnreadableFileIsSetAsideNotOverwritten) {
  runner::setConsoleSink([](const QString&) {});
  QTemporaryDir dir;
  const QString path = dir.filePath("runner-settings.json");
  writeFile(path, "{ not json");
  runner::RunnerSettings settings(path);
  EXPECT_FALSE(settings.contains("anything"));
  const QStringList aside = QDir(dir.path()).entryList({"runner-settings.json.unreadable-*"}, QDir::Files);
  ASSERT_EQ(aside.size(), 1);
  QFile kept(dir.filePath(aside.first()));
  ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
  EXPECT_EQ(kept.readAll(), "{ not json");

  EXPECT_TRUE(settings.setValue("k", "v"));
  EXPECT_EQ(runner::RunnerSettings(path).string("k"), QString("v"));
  runner::setConsoleSink(nullptr);
}

TEST(RunnerSettings, AFailedWriteIsReportedAndTheValueStillHolds) {
  runner::setConsoleSink([](const QString&) {});
  QTemporaryDir dir;
  // A folder where the file should be: nothing can be written there.
  const QString path = dir.filePath("blocked");
  ASSERT_TRUE(QDir().mkpath(path + "/runner-settings.json"));
  runner::RunnerSettings settings(path + "/runner-settings.json");
  EXPECT_FALSE(settings.setValue("k", "v"));
  EXPECT_EQ(settings.string("k"), QString("v"));
  runner::setConsoleSink(nullptr);
}

}  // namespace
