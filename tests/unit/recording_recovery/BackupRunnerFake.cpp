/*
 * Plays the runner's end of the recovery channel from scripted fields. The constructor installs
 * one handler that records each call before it picks an answer, so calls answered with an error
 * are counted too. The fields are read when a call arrives, so a test may change them between
 * calls. element() builds entries for the listing, and the destructor takes the handler away
 * again.
 */
#include "BackupRunnerFake.h"

#include "engine/ChannelNames.h"
#include "engine/MethodChannel.h"

namespace recoverytest {

namespace {
const QString kChannel = QString::fromLatin1(engine::channels::kRecordingRecovery);
}

BackupRunnerFake::BackupRunnerFake(const engine::BinaryMessenger::Endpoint& runner) : runner_(runner) {
  engine::MethodChannel(runner_, kChannel)
      .setMethodCallHandler([this](const engine::MethodCall& call, const engine::MethodResult& result) {
        const QVariantMap args = call.arguments.toMap();
        if (call.method == QLatin1String("getIncompleteRecordings")) {
          calls << call.method;
          if (listUnknown) return result.notImplemented();
          if (listError) return result.error(listError->code, listError->message);
          return result.success(backups);
        }
        if (call.method == QLatin1String("cleanupOldRecordings")) {
          calls << call.method + QLatin1Char(':') + args.value(QStringLiteral("days")).toString();
          if (cleanupOldError) return result.error(cleanupOldError->code, cleanupOldError->message);
          return result.success(true);
        }
        const QString id = args.value(QStringLiteral("recordingId")).toString();
        // Calls other than the two above are recorded with their recordingId, even those that end
        // as not implemented.
        calls << call.method + QLatin1Char(':') + id;
        if (call.method == QLatin1String("recoverRecording")) {
          // value() gives a default Rebuild for an id that was not scripted, with neither path nor
          // error, and that ends as a null answer below.
          const Rebuild rebuild = rebuilds.value(id);
          if (rebuild.error) return result.error(rebuild.error->code, rebuild.error->message);
          // A map is sent only when a length is scripted. With durationSeconds 50 alone it says
          // partial false and 0.0 missing.
          if (rebuild.path && (rebuild.missingSeconds || rebuild.durationSeconds)) {
            QVariantMap answer{{QStringLiteral("path"), *rebuild.path},
                               {QStringLiteral("partial"), rebuild.missingSeconds.has_value()},
                               {QStringLiteral("missingSeconds"), rebuild.missingSeconds.value_or(0.0)}};
            if (rebuild.durationSeconds) answer.insert(QStringLiteral("durationSeconds"), *rebuild.durationSeconds);
            return result.success(answer);
          }
          return result.success(rebuild.path ? QVariant(*rebuild.path) : QVariant());
        }
        if (call.method == QLatin1String("cleanupRecording")) return result.success(true);
        result.notImplemented();
      });
}

// The handler captures this, so it must not outlive the fake.
BackupRunnerFake::~BackupRunnerFake() { engine::MethodChannel(runner_, kChannel).setMethodCallHandler({}); }

QStringList BackupRunnerFake::methods() const {
  QStringList out;
  // Keeps the part before the first colon: "recoverRecording:bk_1" gives "recoverRecording".
  for (const QString& call : calls) out << call.section(QLatin1Char(':'), 0, 0);
  return out;
}

QVariantMap BackupRunnerFake::element(const QString& id, const QString& fileName, qint64 segments,
                                      const QString& teamId, const QString& folderId) {
  return {{QStringLiteral("id"), id},
          {QStringLiteral("teamId"), teamId},
          {QStringLiteral("folderId"), folderId},
          {QStringLiteral("fileName"), fileName},
          {QStringLiteral("segmentCount"), segments},
          {QStringLiteral("estimatedDuration"), double(segments) * 10.0},
          {QStringLiteral("lastModified"), 1765800000.25},
          {QStringLiteral("recordingType"), QStringLiteral("video")}};
}

}  // namespace recoverytest
