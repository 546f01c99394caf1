/*
 * Answers the app's calls about segment backups: lists them, rebuilds one, finishes its upload,
 * deletes one or the old ones. Arguments are checked first, so a malformed call gets an error and
 * reaches neither the backup manager nor the upload engine. The calls share rebuilt_, which a
 * whole rebuild fills and finishInterruptedUpload reads, so recoverRecording must have completed
 * for the same id string before an upload can be finished. Listing and cleaning answer within the
 * call, while a rebuild and a started upload answer from their callbacks.
 */
#include "runner/channels/RecordingRecoveryChannel.h"

#include "runner/backup/SegmentBackupManager.h"
#include "runner/backup/SegmentBackupMetadata.h"
#include "runner/support/RunnerLog.h"
#include "runner/upload/UploadEngine.h"

#include "engine/ChannelNames.h"

#include <QVariantList>

namespace runner {

namespace {

// The listed duration is an estimate from the segment count alone: 7 segments give 70.0.
constexpr double kSecondsPerSegment = 10.0;
constexpr int kDefaultCleanupDays = 7;
constexpr int kMaxCleanupDays = 3650;
constexpr int kKeptRecordings = 5;

// The id must be a string inside a map: a number is refused, not converted, and a missing key
// yields an invalid variant that fails the same type test. An empty string passes.
std::optional<QString> recordingIdOf(const QVariant& arguments) {
  if (arguments.typeId() != QMetaType::QVariantMap) return std::nullopt;
  const QVariant id = arguments.toMap().value(QStringLiteral("recordingId"));
  if (id.typeId() != QMetaType::QString) return std::nullopt;
  return id.toString();
}

// The time goes out as seconds with a fraction, so 1500 ms since the epoch becomes 1.5; a backup
// without a file id carries a null "fileId".
QVariantMap listItem(const SegmentBackupMetadata& m) {
  return {{"id", m.id},
          {"fileId", m.fileId ? QVariant(*m.fileId) : QVariant()},
          {"teamId", m.teamId},
          {"folderId", m.folderId},
          {"fileName", m.fileName},
          {"segmentCount", m.segmentCount()},
          {"estimatedDuration", double(m.segmentCount()) * kSecondsPerSegment},
          {"lastModified", double(m.lastModified.toMSecsSinceEpoch()) / 1000.0},
          {"recordingType", m.recordingType == SegmentBackupRecordingType::audioOnly ? QStringLiteral("audioOnly")
                                                                                    : QStringLiteral("video")}};
}

void missingId(const engine::MethodResult& result) {
  result.error(QStringLiteral("INVALID_ARGS"), QStringLiteral("Missing recordingId"));
}

// "days" of cleanupOldRecordings: absent means the default; anything but a
// whole number of 1..3650 is refused, since a day count that reaches now
// would delete every backup.
std::optional<int> cleanupDaysOf(const QVariant& arguments) {
  if (arguments.isNull()) return kDefaultCleanupDays;
  if (arguments.typeId() != QMetaType::QVariantMap) return std::nullopt;
  const QVariantMap map = arguments.toMap();
  if (!map.contains(QStringLiteral("days"))) return kDefaultCleanupDays;
  const QVariant value = map.value(QStringLiteral("days"));
  // The type is tested before converting, because toLongLong would also take the string "7" and
  // round 7.9 to 8. A "days" that is present but null fails here and does not fall back to the
  // default.
  if (value.typeId() != QMetaType::Int && value.typeId() != QMetaType::LongLong) return std::nullopt;
  const qlonglong days = value.toLongLong();
  // The range is checked at 64 bits, before narrowing: 4294967297 cast to int first would come out
  // as 1 and pass.
  if (days < 1 || days > kMaxCleanupDays) return std::nullopt;
  return int(days);
}

// Null means there is no file at all; a partial rebuild still answers with its path, so the app
// has to look at "partial".
QVariant recoveryAnswer(const SegmentRecoveryResult& recovered) {
  if (!recovered.path) return QVariant();
  return QVariantMap{{QStringLiteral("path"), *recovered.path},
                     {QStringLiteral("partial"), recovered.partial},
                     {QStringLiteral("missingSeconds"), recovered.missingSeconds},
                     {QStringLiteral("durationSeconds"), recovered.durationSeconds}};
}

}  // namespace

RecordingRecoveryChannel::RecordingRecoveryChannel(const engine::BinaryMessenger::Endpoint& messenger,
                                                   SegmentBackupLocations locations, UploadEngine* uploads)
    : MethodChannelHandler(messenger, engine::channels::kRecordingRecovery,
                           QStringLiteral("🔄 Recording recovery method called: ")),
      locations_(std::move(locations)),
      uploads_(uploads) {
  using engine::MethodCall;
  using engine::MethodResult;
  addMethod(QStringLiteral("getIncompleteRecordings"), [this](const MethodCall&, const MethodResult& result) {
    QVariantList items;
    for (const auto& metadata : SegmentBackupManager::getIncompleteRecordings(locations_)) items << listItem(metadata);
    consoleLine(QStringLiteral("🔄 Found %1 incomplete recordings for recovery").arg(items.size()));
    result.success(items);
  });
  addMethod(QStringLiteral("recoverRecording"), [this](const MethodCall& call, const MethodResult& result) {
    const auto id = recordingIdOf(call.arguments);
    if (!id) return missingId(result);
    consoleLine(QStringLiteral("🔄 Recovering recording: ") + *id);
    recover(*id, result);
  });
  addMethod(QStringLiteral("finishInterruptedUpload"), [this](const MethodCall& call, const MethodResult& result) {
    const auto id = recordingIdOf(call.arguments);
    if (!id) return missingId(result);
    finishInterruptedUpload(*id, result);
  });
  addMethod(QStringLiteral("cleanupRecording"), [this](const MethodCall& call, const MethodResult& result) {
    const auto id = recordingIdOf(call.arguments);
    if (!id) return missingId(result);
    consoleLine(QStringLiteral("🗑️ Cleaning up recording: ") + *id);
    result.success(SegmentBackupManager::cleanupRecording(*id, locations_));
  });
  addMethod(QStringLiteral("cleanupOldRecordings"), [this](const MethodCall& call, const MethodResult& result) {
    const auto days = cleanupDaysOf(call.arguments);
    if (!days) {
      return result.error(QStringLiteral("INVALID_ARGUMENT"),
                          QStringLiteral("days must be a whole number from 1 to %1").arg(kMaxCleanupDays));
    }
    consoleLine(QStringLiteral("🗑️ Cleaning up recordings older than %1 days").arg(*days));
    SegmentBackupManager::cleanupOldRecordings(*days, kKeptRecordings, locations_);
    // True says that the cleanup call returned, not that anything was deleted.
    result.success(true);
  });
}

void RecordingRecoveryChannel::recover(QString id, engine::MethodResult result) {
  // A rebuild writes the whole recording: it runs off the main thread, and the
  // answer follows when it is done. The result outlives this handler.
  SegmentBackupManager::recoverRecordingInBackground(id, locations_)
      .then([id, result, rebuilt = rebuilt_](const SegmentRecoveryResult& recovered) {
        // The old entry goes first, whatever the outcome: if a whole rebuild is followed by a
        // partial or failed one, finishInterruptedUpload must not find the earlier path. The map
        // is reached through the captured shared pointer, not through the channel, so it is still
        // there if the channel is gone.
        rebuilt->remove(id);
        if (recovered.path && !recovered.partial) rebuilt->insert(id, *recovered.path);
        if (!recovered.path) {
          consoleLine(QStringLiteral("❌ Failed to recover recording: ") + id);
        } else if (recovered.partial) {
          consoleLine(QStringLiteral("⚠️ Recording recovered partially (%1 segments, about %2 s missing): %3")
                          .arg(recovered.missingSegmentCount)
                          .arg(recovered.missingSeconds)
                          .arg(*recovered.path));
        } else {
          consoleLine(QStringLiteral("✅ Recording recovered successfully: ") + *recovered.path);
        }
        result.success(recoveryAnswer(recovered));
      });
}

void RecordingRecoveryChannel::finishInterruptedUpload(const QString& id, const engine::MethodResult& result) {
  // Only a file this channel rebuilt, and only the service upload the backup names.
  const QString path = rebuilt_->value(id);
  std::optional<QString> fileId;
  for (const SegmentBackupMetadata& backup : SegmentBackupManager::getIncompleteRecordings(locations_)) {
    // The id may be the backup's own or its file id, and the first match wins. The path above was
    // looked up under the id as given, so a rebuild stored under the other one is not found.
    if (backup.id == id || backup.fileId == id) {
      fileId = backup.fileId;
      break;
    }
  }
  // A missing engine, rebuild, backup or file id ends the same way, with null and not an error.
  if (!uploads_ || path.isEmpty() || !fileId || fileId->isEmpty()) {
    consoleLine(QStringLiteral("🔄 No interrupted upload to finish for ") + id);
    result.success(QVariant());
    return;
  }
  consoleLine(QStringLiteral("🔄 Finishing the interrupted upload of %1 from %2").arg(*fileId, path));
  // The callback keeps its own copies of the result and the file id, so it does not touch the
  // channel.
  uploads_->finishInterruptedUpload(*fileId, path, [result, fileId = *fileId](UploadEngine::InterruptedUpload outcome,
                                                                              const QString& detail) {
    switch (outcome) {
      case UploadEngine::InterruptedUpload::finished:
        consoleLine(QStringLiteral("✅ The interrupted upload of %1 is finished").arg(fileId));
        result.success(QVariantMap{{QStringLiteral("fileId"), fileId}});
        return;
      case UploadEngine::InterruptedUpload::notResumable:
        consoleLine(QStringLiteral("🔄 The interrupted upload of %1 cannot be taken up: %2").arg(fileId, detail));
        result.success(QVariant());
        return;
      case UploadEngine::InterruptedUpload::failed:
        consoleLine(QStringLiteral("❌ The interrupted upload of %1 failed: %2").arg(fileId, detail));
        result.error(QStringLiteral("UPLOAD_FAILED"), detail);
        return;
    }
  });
}

}  // namespace runner
