/*
 * Exercises the runner's settings store against real files in temporary folders. Values go in
 * through one store object and are read back through another on the same path, so the file itself
 * is checked and not the writer's memory. Bad files are put in place before a store is constructed
 * on them; they must be moved to a sibling name and leave a store that still takes writes. Tests
 * that provoke log lines swap the console sink first and put nullptr back at the end.
 */
#include "runner/support/RunnerLog.h"
#include "runner/support/RunnerSettings.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

// A failed ASSERT in here returns from this helper alone; the calling test runs on. The file is
// closed when `f` goes out of scope, so the bytes are on disk before a store opens the path.
void writeFile(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

TEST(RunnerSettings, ValuesSurviveARestartOfTheProcess) {
  QTemporaryDir dir;
  // The folder "nested" does not exist yet, so the first write has to create it.
  const QString path = dir.filePath("nested/runner-settings.json");
  {
    runner::RunnerSettings settings(path);
    EXPECT_TRUE(settings.setValue("selectedDictationHotkey", "ctrl_r"));
    EXPECT_TRUE(settings.setValue("meetingDetectionEnabled", true));
    // Larger than a 32-bit integer can hold, yet below 2^53, so it stays exact even where JSON
    // numbers are kept as doubles.
    EXPECT_TRUE(settings.setValue("meetingDetectionDismissTime", qint64(1765800000123)));
    EXPECT_TRUE(settings.setValue("meetingDetectionDisabledApps", QStringList{"Zoom", "Teams"}));
    // Written and then removed, so that the reread shows a removal reaching the file too.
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
  // The typed getters do not convert: "yes" is no bool. The whole number 3 answers both integer()
  // and number(), 2.5 answers number() alone, and one non-string element stops a list from being a
  // string list.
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

  // With the bad file moved away the path is free again, and a fresh store reads the new value
  // from disk.
  EXPECT_TRUE(settings.setValue("k", "v"));
  EXPECT_EQ(runner::RunnerSettings(path).string("k"), QString("v"));
  runner::setConsoleSink(nullptr);
}

TEST(RunnerSettings, OnlyARegularFileWithinTheCapIsReadAnythingElseIsSetAside) {
  QStringList lines;
  // The sink lambda captures nothing, so it reaches this test's local list through a static
  // pointer.
  static QStringList* sink = nullptr;
  sink = &lines;
  runner::setConsoleSink([](const QString& line) { sink->append(line); });
  // JSON of exactly `size` bytes.
  const auto jsonOfSize = [](qint64 size) {
    QByteArray json = R"({"k":")";
    // The opening part is 6 bytes and the closing part 2, so size 100 gets 92 bytes of filler: 6 +
    // 92 + 2 = 100.
    json += QByteArray(size - json.size() - 2, 'x');
    return json + R"("})";
  };
  struct Case {
    const char* name;
    std::function<void(const QString& path, const QString& canary)> make;
    bool read;  // the value "k" is read from it
  };
  // The link points at valid JSON that has a "k", so following it would show up as a value. The
  // last two rows differ by a single byte and pin the cap as inclusive.
  const std::vector<Case> cases = {
      {"a FIFO", [](const QString& path, const QString&) { ASSERT_EQ(::mkfifo(QFile::encodeName(path), 0600), 0); },
       false},
      {"a link to a file outside",
       [](const QString& path, const QString& canary) { ASSERT_TRUE(QFile::link(canary, path)); }, false},
      {"one byte over the cap",
       [&](const QString& path, const QString&) { writeFile(path, jsonOfSize(runner::RunnerSettings::kMaxFileBytes + 1)); },
       false},
      {"exactly the cap",
       [&](const QString& path, const QString&) { writeFile(path, jsonOfSize(runner::RunnerSettings::kMaxFileBytes)); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    lines.clear();
    QTemporaryDir dir;
    // The settings get a subfolder of their own, so that the canary lies outside it.
    const QString data = dir.filePath("data");
    ASSERT_TRUE(QDir().mkpath(data));
    const QString canary = dir.filePath("canary.json");
    writeFile(canary, R"({"k":"canary"})");
    const QString path = data + "/runner-settings.json";
    c.make(path, canary);

    QElapsedTimer loading;
    loading.start();
    runner::RunnerSettings settings(path);
    // Opening a FIFO for reading normally blocks until a writer comes, and none comes here.
    EXPECT_LT(loading.elapsed(), 1000);
    EXPECT_EQ(settings.string("k").has_value(), c.read);
    // QDir::System is needed for the FIFO to be listed; QDir::Files would leave it out.
    const QStringList aside = QDir(data).entryList({"runner-settings.json.unreadable-*"}, QDir::AllEntries | QDir::System);
    EXPECT_EQ(aside.size(), c.read ? 0 : 1);
    if (!c.read) {
      EXPECT_TRUE(lines.join('\n').contains("⚠️ RunnerSettings: unreadable settings file")) << lines.join('\n').toStdString();
      // A write afterwards makes a regular file of its own.
      EXPECT_TRUE(settings.setValue("other", "v"));
      EXPECT_EQ(runner::RunnerSettings(path).string("other"), QString("v"));
      EXPECT_FALSE(QFileInfo(path).isSymLink());
    }
    // The file a link pointed at is untouched.
    QFile kept(canary);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), R"({"k":"canary"})");
  }
  runner::setConsoleSink(nullptr);
}

TEST(RunnerSettings, AFailedWriteIsReportedAndTheValueStillHolds) {
  runner::setConsoleSink([](const QString&) {});
  QTemporaryDir dir;
  // A folder where the file should be: nothing can be written there.
  const QString path = dir.filePath("blocked");
  // A folder already has the settings file's name, so no file can take its place. The write
  // reports false while the value stays readable from memory.
  ASSERT_TRUE(QDir().mkpath(path + "/runner-settings.json"));
  runner::RunnerSettings settings(path + "/runner-settings.json");
  EXPECT_FALSE(settings.setValue("k", "v"));
  EXPECT_EQ(settings.string("k"), QString("v"));
  runner::setConsoleSink(nullptr);
}

}  // namespace
