// The real program started in a home folder where another program poisoned
// every file the app keeps (its preferences, the start-up cache's large
// value, the image cache's index and a cached picture, the crash report, the
// link handler's desktop entry, the .env in its working folder): each start
// still reaches the library's first frame and still ends on SIGTERM, no FIFO
// is opened, no write goes through a link, and no poison is read whole.
#include "AppShellProcess.h"
#include "FakeService.h"
#include "PoisonedFiles.h"
#include "services/CrashReporter.h"
#include "services/Preferences.h"
#include "utils/EnvFile.h"
#include "utils/ResilientCacheManager.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>

#include <gtest/gtest.h>

#include <iostream>

namespace {

const QString kFirstLibraryFrame = QStringLiteral("🖼️ First library frame");

// The child's peak resident memory, in bytes.
qint64 peakResident(qint64 pid) {
  QFile status(QStringLiteral("/proc/%1/status").arg(pid));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
  }
  return 0;
}

QString firstFile(const QString& folder, const QString& pattern, const QString& except = {}) {
  QDirIterator it(folder, {pattern}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (QFileInfo(path).fileName() != except) return path;
  }
  return {};
}

// What another program can leave that is a file, but not one the reader wrote.
struct ContentPoison {
  const char* name;
  std::function<QByteArray(const QByteArray& original)> bytes;
};

const std::vector<ContentPoison>& contentPoisons() {
  static const std::vector<ContentPoison> poisons = {
      {"binary junk",
       [](const QByteArray&) {
         QByteArray junk(64 * 1024, '\0');
         QRandomGenerator generator(7);
         for (char& c : junk) c = char(generator.bounded(256));
         return junk;
       }},
      {"a copy cut in half", [](const QByteArray& original) { return original.left(original.size() / 2); }},
      {"JSON nested 200,000 deep",
       [](const QByteArray&) { return QByteArray(200000, '[') + QByteArray(200000, ']'); }},
  };
  return poisons;
}

class PoisonedFilesProcessTest : public testsupport::FakeServiceTest {};

TEST_F(PoisonedFilesProcessTest, EveryFileTheAppKeepsPoisonedStillStartsToTheLibraryAndEnds) {
  AppShellProcess app(service().rootUrl().toString());
  const QString work = app.home() + "/work";
  ASSERT_TRUE(QDir().mkpath(work));
  app.setWorkingDirectory(work);
  {
    QFile env(work + "/.env");
    ASSERT_TRUE(env.open(QIODevice::WriteOnly));
    env.write("# nothing set here\n");
  }
  // A warm start leaves the files; one more start sends the crash report a
  // crash would have left, so the warm state has one of each.
  ASSERT_TRUE(app.startAndWaitFor(kFirstLibraryFrame, 60000)) << app.output().toStdString();
  QThread::msleep(1500);  // the link handler's entry and the pictures are written after the frame
  ASSERT_TRUE(app.stop(30000));
  const qint64 warmPeak = [&] {
    EXPECT_TRUE(app.startAndWaitFor(kFirstLibraryFrame, 60000)) << app.output().toStdString();
    const qint64 peak = peakResident(app.processId());
    EXPECT_TRUE(app.stop(30000));
    return peak;
  }();
  ASSERT_GT(warmPeak, 0);

  const QString data = app.home() + "/data";
  const QString preferences = data + "/Vantrel/Vantrel/preferences";
  {
    // The seeded account's initial data is small: padded (JSON allows the
    // spaces) it is kept in a file of its own, as a real account's is.
    auto store = app::Preferences::open(preferences);
    const std::optional<QString> initial = store->getString("startup.initial_data.v1");
    ASSERT_TRUE(initial.has_value());
    ASSERT_TRUE(store->setString("startup.initial_data.v1", *initial + QString(app::Preferences::kLargeValueBytes, u' ')));
  }
  struct Target {
    const char* name;
    QString path;
    qint64 cap;  // the reader's cap
  };
  std::vector<Target> targets = {
      {"preferences.ini", preferences + "/preferences.ini", app::Preferences::kMaxIniBytes},
      {"the start-up cache's large value", firstFile(preferences + "/large", "*.value"),
       app::Preferences::kMaxLargeValueFileBytes},
      {"the image cache index", firstFile(app.home(), "libCachedImageData.json"),
       app::ResilientCacheManager::kMaxIndexBytes},
      {"a cached picture",
       firstFile(QFileInfo(firstFile(app.home(), "libCachedImageData.json")).path(), "*", "libCachedImageData.json"),
       app::ResilientCacheManager::kMaxPictureBytes},
      {"the crash report", data + "/Vantrel/Vantrel/last-crash.report", app::CrashReporter::kMaxReportBytes},
      {"the link handler's entry", data + "/applications/vantrel-url-handler.desktop", 64 * 1024},
      {".env in the working folder", work + "/.env", app::EnvFile::kMaxBytes},
      {"the runner's settings", data + "/Vantrel/Vantrel/runner-settings.json", 1024 * 1024},
  };
  std::map<QString, QByteArray> originals;
  for (const Target& target : targets) {
    ASSERT_FALSE(target.path.isEmpty()) << target.name;
    QFile file(target.path);
    originals[target.path] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("type=Crash\nvalue=x\n");
  }
  const auto restore = [&] {
    for (const Target& target : targets) {
      const QFileInfo place(target.path);
      for (const QString& aside : QDir(place.path()).entryList({place.fileName() + ".unreadable-*"},
                                                               QDir::AllEntries | QDir::System | QDir::Hidden)) {
        QFile::remove(place.path() + "/" + aside);
      }
      QFile::remove(target.path);
      QFile file(target.path);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(originals[target.path]);
    }
  };

  restore();  // a crash report, as a crash would have left it

  QTemporaryDir outside;
  const QByteArray canaryText = "a file of another program\n";
  // A fresh preferences store starts as a first start does, where nothing
  // else is read yet: the INI file is poisoned on its own, then all the others.
  const std::vector<std::vector<std::size_t>> passes = {{0}, {1, 2, 3, 4, 5, 6, 7}};
  ASSERT_EQ(targets.size(), 8u);
  const QStringList firstFrames = {kFirstLibraryFrame, "📱 Showing PermissionsOnboardingScreen"};
  const std::size_t kinds = testsupport::poisonsFor(1).size();
  for (std::size_t row = 0; row < kinds + contentPoisons().size(); ++row) {
    const bool content = row >= kinds;
    const std::string rowName = content ? contentPoisons()[row - kinds].name : testsupport::poisonsFor(1)[row].name;
    for (const std::vector<std::size_t>& poisoned : passes) {
      const std::string passName = poisoned.size() == 1 ? targets[poisoned[0]].name : "every other file";
      SCOPED_TRACE(rowName + " in " + passName);
      std::map<std::size_t, std::unique_ptr<testsupport::FifoTrap>> traps;
      std::map<std::size_t, QString> canaries;
      std::map<std::size_t, bool> made;
      for (const std::size_t t : poisoned) {
        const Target& target = targets[t];
        canaries[t] = outside.filePath(QStringLiteral("canary-%1-%2").arg(row).arg(t));
        QFile canary(canaries[t]);
        ASSERT_TRUE(canary.open(QIODevice::WriteOnly));
        canary.write(canaryText);
        canary.close();
        ASSERT_TRUE(QFile::remove(target.path)) << target.path.toStdString();
        if (content) {
          QFile file(target.path);
          ASSERT_TRUE(file.open(QIODevice::WriteOnly));
          file.write(contentPoisons()[row - kinds].bytes(originals[target.path]));
          made[t] = true;
        } else {
          made[t] = testsupport::poisonsFor(target.cap + 1)[row].make(target.path, canaries[t], traps[t]);
        }
      }
      QElapsedTimer clock;
      clock.start();
      const int shown = app.startAndWaitForAny(firstFrames, 60000);
      EXPECT_GE(shown, 0) << app.output().right(4000).toStdString();
      const qint64 toFrame = clock.elapsed();
      // Readers that run after the frame (the crash report, the link handler, the pictures).
      QThread::msleep(1500);
      const qint64 peak = peakResident(app.processId());
      // A start that ignores SIGTERM (a reader stuck on the UI thread) never ends;
      // a loaded machine's quit can take seconds.
      EXPECT_TRUE(app.stop(30000)) << "SIGTERM did not end it normally: " << app.output().right(2000).toStdString();
      EXPECT_LT(peak, warmPeak + 256 * 1024 * 1024) << "peak " << peak / 1024 / 1024 << " MiB";
      std::cout << "[ poisoned ] " << rowName << " in " << passName << ": "
                << (shown < 0 ? std::string("no first frame") : firstFrames[shown].toStdString()) << " after "
                << toFrame << " ms, peak " << peak / 1024 / 1024 << " MiB (warm start " << warmPeak / 1024 / 1024
                << " MiB)\n";
      for (const std::size_t t : poisoned) {
        const Target& target = targets[t];
        SCOPED_TRACE(target.name);
        if (traps[t]) {
          traps[t]->release();
          EXPECT_EQ(traps[t]->opens(), 0);
        }
        QFile canary(canaries[t]);
        ASSERT_TRUE(canary.open(QIODevice::ReadOnly));
        EXPECT_EQ(canary.readAll(), canaryText);
        const QFileInfo place(target.path);
        const bool setAside =
            !QDir(place.path())
                 .entryList({place.fileName() + ".unreadable-*"}, QDir::AllEntries | QDir::System | QDir::Hidden)
                 .isEmpty();
        const QString now = place.isSymLink() ? "a link"
                            : !place.exists() ? "nothing"
                            : place.isFile()  ? QStringLiteral("a file of %1 bytes").arg(place.size())
                                              : "no file";
        std::cout << "    " << target.name << ": " << (made[t] ? "" : "(could not be made) ")
                  << (setAside ? "set aside, " : "left, ") << "now " << now.toStdString() << "\n";
      }
      restore();
    }
  }
}

}  // namespace
