#include "engine/AppLoader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// A private copy of the stand-in library per case: a library is loaded once
// per path, so each case sees its own first load.
QString copyOfStandIn(const QTemporaryDir& folder, const QString& name) {
  const QString copy = folder.filePath(name);
  EXPECT_TRUE(QFile::copy(QStringLiteral(STAND_IN_APP_LIBRARY), copy));
  return copy;
}

TEST(AppLoader, APreloadedLibraryIsInitialisedOffTheCallersThreadAndLoadsAfterwards) {
  QTemporaryDir folder;
  ASSERT_TRUE(folder.isValid());
  struct Case {
    const char* name;
    bool preload;
    bool initialisedOnCaller;
  };
  const std::vector<Case> cases = {
      {"loaded by the caller alone", false, true},
      {"preloaded, then loaded", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = copyOfStandIn(folder, QStringLiteral("lib%1.so").arg(c.preload ? "pre" : "plain"));
    if (c.preload) {
      const std::unique_ptr<QThread> thread = engine::AppLoader::preload(path);
      ASSERT_TRUE(thread->wait(30000));
    }
    QString error;
    const engine::AppMainFunction entry = engine::AppLoader::load(path, &error);
    ASSERT_NE(entry, nullptr) << error.toStdString();
    // The entry's 1 stands for a library initialised on the thread that calls it: the plain load
    // gives true here, the preloaded one false.
    EXPECT_EQ(entry(nullptr) == 1, c.initialisedOnCaller);
  }
}

TEST(AppLoader, APreloadThatFailsLeavesTheLoadToReportIt) {
  const QString missing = QStringLiteral("/nonexistent/libApp.so");
  const std::unique_ptr<QThread> thread = engine::AppLoader::preload(missing);
  ASSERT_TRUE(thread->wait(30000));
  QString error;
  EXPECT_EQ(engine::AppLoader::load(missing, &error), nullptr);
  EXPECT_FALSE(error.isEmpty());
}

}  // namespace
