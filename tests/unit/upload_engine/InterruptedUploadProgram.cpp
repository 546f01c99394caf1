// A runner stand-in that a test kills with SIGKILL mid-upload: it opens two
// uploads against the service, ends the first recording (three parts in
// flight) and leaves the second running, prints "READY <first> <second>"
// once every part was taken, then runs until it is killed. Completions come
// on the upload worker.
// Arguments: <API base URL> <folder for settings, sessions and part files>.

#include "InstantSecureStore.h"
#include "PartBytes.h"

#include "runner/support/RunnerSettings.h"
#include "runner/upload/MacNativeApiClient.h"
#include "runner/upload/MacNativeBackgroundUploadManager.h"
#include "runner/upload/MacNativeUploadSessionStorage.h"
#include "runner/upload/UploadNotificationCenter.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>

using Manager = runner::MacNativeBackgroundUploadManager;

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 3) return 2;
  const QString folder = QString::fromLocal8Bit(argv[2]);
  runner::RunnerSettings settings(QDir(folder).filePath("settings.json"));
  testsupport::InstantSecureStore keychain;
  runner::MacNativeApiClient client(settings, keychain);
  client.configure(QString::fromLocal8Bit(argv[1]), QStringLiteral("demo-token"));
  runner::MacNativeUploadSessionStorage storage(folder);
  runner::UploadNotificationCenter notifications;
  Manager manager(client, storage, notifications, QDir(folder).filePath("temp_chunks"));

  QString ended, running;
  int accepted = 0;
  const auto fail = [](const auto&) { std::exit(3); };
  const auto whenAccepted = [&](const std::optional<runner::UploadFailure>& failure) {
    if (failure) std::exit(4);
    if (++accepted < 4) return;
    manager.markRecordingComplete(3, ended, nullptr);
    std::printf("READY %s %s\n", qPrintable(ended), qPrintable(running));
    std::fflush(stdout);
  };
  const auto start = [&](const QString& name, QString& id, int parts) {
    manager.startSession({"team_1", "folder_1", name, "video/mp4", runner::MacUploadSourceType::screen},
                         [&, parts](const Manager::StartResult& result) {
                           if (!std::holds_alternative<runner::MacNativeUploadSession>(result)) fail(result);
                           const QString sessionId = std::get<runner::MacNativeUploadSession>(result).id;
                           QMetaObject::invokeMethod(&app, [&, sessionId, parts] {
                             id = sessionId;
                             for (int n = 1; n <= parts; ++n) {
                               manager.uploadChunk(uploadtest::partBytes(n, 90000 + n), n, sessionId, whenAccepted);
                             }
                           });
                         });
  };
  start(QStringLiteral("Ended.mp4"), ended, 3);
  start(QStringLiteral("Running.mp4"), running, 1);
  return app.exec();
}
