// The runner's recording path in a process of its own, for the trials that
// kill it with SIGKILL and launch it again on the same folder.
//
//   record <API base URL> <folder> <stop after s, 0: never>
//     starts a screen recording, prints "STARTED", "SESSION <file id>" once its
//     upload is open, and, when asked, "STOPPING" before the stop and
//     "STOPPED" after it; runs until it is killed.
//   recover <API base URL> <folder>
//     the relaunch: resumes the stored uploads, rebuilds every incomplete
//     backup through the recovery channel, has the runner finish the upload
//     the killed run had begun from a whole rebuild ("FINISHED_EARLIER_UPLOAD
//     <file id>"), else uploads the rebuilt file as a new recording; prints
//     "RECOVERED <path> <partial 0|1> <missing seconds>" and
//     "UPLOADED <file id>" (or "UPLOAD_FAILED <reason>") for each, then "DONE".
#include "TestWait.h"
#include "TrialRig.h"

#include "runner/backup/SegmentBackupManager.h"
#include "runner/upload/MacNativeBackgroundUploadManager.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <cstdio>

using namespace runner;
using recordingtrials::TrialRig;

namespace {

constexpr qint64 kPartSize = 5 * 1024 * 1024;
constexpr int kUploadTimeoutMs = 180000;

void say(const QString& line) {
  std::printf("%s\n", qPrintable(line));
  std::fflush(stdout);
}

int record(TrialRig& rig, int stopAfterSeconds) {
  const auto started = rig.startRecording(QStringLiteral("trial"));
  if (!started || !started->isSuccess()) {
    say("START_FAILED " + (started ? started->message.value_or(QString()) : QStringLiteral("no answer")));
    return 3;
  }
  say(QStringLiteral("STARTED"));
  QTimer sessionWatch;
  QObject::connect(&sessionWatch, &QTimer::timeout, [&] {
    if (const auto session = rig.uploads().activeSession()) {
      say("SESSION " + session->fileId);
      sessionWatch.stop();
    }
  });
  sessionWatch.start(100);
  if (stopAfterSeconds > 0) {
    testsupport::waitUntil([] { return false; }, stopAfterSeconds * 1000);
    say(QStringLiteral("STOPPING"));
    const auto stopped = rig.stopRecording();
    say(QStringLiteral("STOPPED ") + (stopped && stopped->isSuccess() ? stopped->value.toMap().value("nativeUploadFileId").toString()
                                                                      : QStringLiteral("failed")));
  }
  return QCoreApplication::exec();
}

struct Uploaded {
  QString fileId;   // empty when it failed
  QString failure;
};

// Uploads one file as a new recording through the upload engine.
Uploaded upload(TrialRig& rig, const SegmentBackupMetadata& backup, const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {{}, "unreadable"};
  std::optional<MacNativeBackgroundUploadManager::StartResult> start;
  rig.uploads().startSession({backup.teamId, backup.folderId, backup.fileName + " (recovered)", backup.contentType,
                              MacUploadSourceType::screen},
                             [&](const MacNativeBackgroundUploadManager::StartResult& r) {
                               QMetaObject::invokeMethod(qApp, [&, r] { start = r; });
                             });
  testsupport::waitUntil([&] { return start.has_value(); }, kUploadTimeoutMs);
  if (!start || !std::holds_alternative<MacNativeUploadSession>(*start)) {
    return {{}, "no session"};
  }
  const MacNativeUploadSession session = std::get<MacNativeUploadSession>(*start);
  qint64 parts = 0;
  int accepted = 0;
  bool refused = false;
  while (!file.atEnd()) {
    rig.uploads().uploadChunk(file.read(kPartSize), ++parts, session.id, [&](const std::optional<UploadFailure>& f) {
      QMetaObject::invokeMethod(qApp, [&, failed = f.has_value()] {
        refused = refused || failed;
        ++accepted;
      });
    });
  }
  testsupport::waitUntil([&] { return accepted == parts; }, kUploadTimeoutMs);
  if (refused) return {{}, "a part was refused"};
  std::optional<std::optional<UploadFailure>> outcome;
  rig.uploads().markRecordingComplete(parts, session.id, [&](const std::optional<UploadFailure>& f) {
    QMetaObject::invokeMethod(qApp, [&, f] { outcome = f; });
  });
  testsupport::waitUntil([&] { return outcome.has_value(); }, kUploadTimeoutMs);
  if (!outcome) return {{}, "no finalisation"};
  if (*outcome) return {{}, (*outcome)->description};
  return {session.fileId, {}};
}

int recover(TrialRig& rig) {
  rig.uploads().resumeIncompleteSessions();
  const auto backups = SegmentBackupManager::getIncompleteRecordings(rig.backupLocations());
  say(QStringLiteral("INCOMPLETE %1").arg(backups.size()));
  for (const SegmentBackupMetadata& backup : backups) {
    // Through the recovery channel, as the app's retry goes.
    const QVariantMap id{{QStringLiteral("recordingId"), backup.id}};
    const auto rebuilt = rig.call("io.vantrel.app.recording_recovery", "recoverRecording", id);
    const QVariantMap answer = rebuilt && rebuilt->isSuccess() ? rebuilt->value.toMap() : QVariantMap();
    const QString path = answer.value(QStringLiteral("path")).toString();
    if (path.isEmpty()) {
      say("NOT_RECOVERED " + backup.id);
      continue;
    }
    const bool partial = answer.value(QStringLiteral("partial")).toBool();
    say(QStringLiteral("RECOVERED %1 %2 %3").arg(path).arg(partial ? 1 : 0).arg(answer.value("missingSeconds").toDouble()));
    Uploaded uploaded;
    if (!partial) {
      const auto finished = rig.call("io.vantrel.app.recording_recovery", "finishInterruptedUpload", id);
      if (finished && finished->isSuccess()) uploaded.fileId = finished->value.toMap().value(QStringLiteral("fileId")).toString();
      if (!uploaded.fileId.isEmpty()) say("FINISHED_EARLIER_UPLOAD " + uploaded.fileId);
    }
    if (uploaded.fileId.isEmpty()) uploaded = upload(rig, backup, path);
    if (uploaded.failure.isEmpty()) {
      say("UPLOADED " + uploaded.fileId);
      if (!partial) SegmentBackupManager::cleanupRecording(backup.id, rig.backupLocations());
    } else {
      say("UPLOAD_FAILED " + uploaded.failure);
    }
  }
  // The resumed uploads of the killed run end too (completed, or failed for good).
  testsupport::waitUntil([] { return false; }, 2000);
  say(QStringLiteral("DONE"));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QStringList args = app.arguments();
  if (args.size() < 4) return 2;
  TrialRig rig(args[3], args[2]);
  if (args[1] == QLatin1String("record") && args.size() == 5) return record(rig, args[4].toInt());
  if (args[1] == QLatin1String("recover")) return recover(rig);
  return 2;
}
