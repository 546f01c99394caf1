/*
 * Checks what survives a restart of the runner: the base URL in a settings file, the token only in
 * the system's secure store. A client in the test process stores both, the real program is
 * launched to show that it finds them, then a second client clears them and another launch shows
 * that they are gone. The processes share the settings through one temporary folder, so the path
 * used here must match the one the program derives from its environment.
 */
#include "TestWait.h"

#include "runner/support/RunnerSettings.h"
#include "runner/upload/MacNativeApiClient.h"

#include "platform/secure_store/SecureStore.h"
#include "TestPaths.h"

#include <QCoroTask>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Runs the real program in `dir` until its launch is done; its console.
QString launchRunner(const QTemporaryDir& dir) {
  // Starts from the test's own environment and overrides only what would lead the program to other
  // files or another instance.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  env.insert("VANTREL_INSTANCE_SOCKET", dir.filePath("vantrel.sock"));
  env.insert("VANTREL_APP_LIBRARY", "/nonexistent/libApp.so");  // the runner alone
  env.insert("HOME", dir.path());
  // Has to be the same "data" folder the test writes its settings to, or the launched program
  // would not find them.
  env.insert("XDG_DATA_HOME", dir.filePath("data"));
  env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
  env.insert("XDG_CACHE_HOME", dir.filePath("cache"));
  QProcess process;
  process.setProcessEnvironment(env);
  process.start(testsupport::binDir() + QStringLiteral("/Vantrel"), {});
  EXPECT_TRUE(process.waitForStarted(5000));
  QString out;
  EXPECT_TRUE(testsupport::waitUntil(
      [&] {
        // Each read empties the process's buffer and may end in mid-line, so the text is collected
        // and searched as a whole.
        out += QString::fromUtf8(process.readAllStandardOutput());
        // Taken as the end of the launch: if the program's wording changes, both launches run into
        // the 15 s limit.
        return out.contains("ℹ️ Desktop notifications at launch disabled via config");
      },
      15000))
      << out.toStdString();
  ::kill(pid_t(process.processId()), SIGTERM);
  // Waits for the exit so that the last output can be read and the next launch does not overlap
  // with this one.
  process.waitForFinished(5000);
  return out + QString::fromUtf8(process.readAllStandardOutput());
}

// Searches the raw bytes of each readable file, hidden ones and subfolders included. A folder that
// does not exist holds no files and gives false.
bool folderHolds(const QString& folder, const QByteArray& text) {
  QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile file(it.next());
    if (file.open(QIODevice::ReadOnly) && file.readAll().contains(text)) return true;
  }
  return false;
}

TEST(ApiClientRelaunch, KeepsTheBaseUrlInTheSettingsAndTheTokenOnlyInTheKeychain) {
  QTemporaryDir dir;
  const QString dataFolder = dir.filePath("data");
  // Where the runner keeps its settings (organisation and application "Vantrel").
  const QString settingsPath = dataFolder + "/Vantrel/Vantrel/runner-settings.json";
  // Random for each run, so a match in a file or in the store cannot stem from an earlier run.
  const QString token = "runner-token-" + QUuid::createUuid().toString(QUuid::WithoutBraces);
  const QString baseUrl = "http://127.0.0.1:9/v2";
  {
    runner::RunnerSettings settings(settingsPath);
    runner::MacNativeApiClient client(settings, platform::SecureStore::system());
    client.configure(baseUrl, token);
    // The token is saved in the background; the client must not go out of scope, nor the store be
    // read, before that has finished.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !client.isSavingToken(); }, 10000));
  }
  EXPECT_TRUE(folderHolds(dataFolder, baseUrl.toUtf8()));
  EXPECT_FALSE(folderHolds(dataFolder, token.toUtf8()));
  const auto stored = QCoro::waitFor(platform::SecureStore::system().read("authToken"));
  EXPECT_EQ(stored.value, token);
  // The app's own entry under the same service is another key.
  EXPECT_NE(QString(runner::MacNativeApiClient::kTokenSecureStoreKey), "token");

  // The relaunched runner loads the token before it decides, so it resumes.
  const QString relaunched = launchRunner(dir);
  EXPECT_TRUE(relaunched.contains("🔄 Native API configured - checking for incomplete upload sessions..."))
      << relaunched.toStdString();

  {
    runner::RunnerSettings settings(settingsPath);
    runner::MacNativeApiClient client(settings, platform::SecureStore::system());
    // Loading is asynchronous too, and the getters below are meaningful only once it is done.
    QCoro::waitFor(client.loadStoredConfiguration());
    EXPECT_EQ(client.authToken(), token);
    EXPECT_EQ(client.baseUrl(), baseUrl);
    client.clearConfiguration();
    // Removing the token is waited for in the same way as saving it.
    ASSERT_TRUE(testsupport::waitUntil([&] { return !client.isSavingToken(); }, 10000));
  }
  // Checks for notFound rather than an empty value, so a failed read does not pass as a removed
  // entry.
  EXPECT_EQ(QCoro::waitFor(platform::SecureStore::system().read("authToken")).status,
            platform::SecureStore::Status::notFound);
  EXPECT_FALSE(folderHolds(dataFolder, baseUrl.toUtf8()));
  EXPECT_TRUE(launchRunner(dir).contains("ℹ️ Native API not configured yet - will resume uploads when configured"));
}

}  // namespace
