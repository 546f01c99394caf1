#include "runner/channels/MacRecorderChannel.h"

#include "engine/ChannelNames.h"
#include "runner/channels/ChannelArguments.h"
#include "runner/recording/Recorder.h"
#include "runner/support/RunnerLog.h"
#include "timing/Clock.h"

#include <QTimer>
#include <QUuid>

namespace runner {
namespace {

QVariant orNull(const std::optional<QString>& value) { return value ? QVariant(*value) : QVariant(); }

}  // namespace

MacRecorderChannel::MacRecorderChannel(const engine::BinaryMessenger::Endpoint& messenger, Recorder& recorder,
                                       EntryUpdateEmitter emitEntryUpdate)
    : MethodChannelHandler(messenger, engine::channels::kMacRecorder),
      recorder_(recorder),
      emitEntryUpdate_(std::move(emitEntryUpdate)) {
  addMethod(QStringLiteral("startMacRecording"), [this](const engine::MethodCall& call, const engine::MethodResult& result) {
    const QVariant& args = call.arguments;
    const std::optional<QString> filePath = textArgument(args, "filePath");
    if (!filePath) {
      result.error(QStringLiteral("INVALID_ARGUMENTS"), QStringLiteral("File path required"));
      return;
    }
    RecordingStartRequest request;
    request.filePath = *filePath;
    if (const auto config = mapArgument(args, "config", QMetaType::QVariantMap)) request.config = config->toMap();
    request.teamId = textArgument(args, "teamId");
    request.folderId = textArgument(args, "folderId");
    request.fileName = textArgument(args, "fileName");
    std::optional<qint64> startTimeMs;
    if (args.typeId() == QMetaType::QVariantMap) {
      const QVariant value = args.toMap().value(QStringLiteral("recordingStartTimeMs"));
      if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int) startTimeMs = value.toLongLong();
    }
    const QString tempFileId = QStringLiteral("pending_") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    request.tempFileId = tempFileId;
    recorder_.startMacRecording(request).then([this, result, request, startTimeMs, tempFileId](
                                                  const std::optional<RecordingError>& failure) {
      if (failure) {
        result.error(QStringLiteral("RECORDING_ERROR"), failure->description());
        return;
      }
      const qint64 startedMs = startTimeMs.value_or(timing::Clock::current().now().toMSecsSinceEpoch());
      emitRecordingEntryUpdate(QStringLiteral("started"), tempFileId,
                               {{QStringLiteral("fileName"), request.fileName.value_or(QStringLiteral("Recording"))},
                                {QStringLiteral("teamId"), request.teamId.value_or(QString())},
                                {QStringLiteral("folderId"), request.folderId.value_or(QStringLiteral("recents"))},
                                {QStringLiteral("recordingStartTimeMs"), startedMs}});
      result.success();
    });
  });

  addMethod(QStringLiteral("stopMacRecording"), [this](const engine::MethodCall&, const engine::MethodResult& result) {
    const std::optional<QString> fileIdAtCall = recorder_.currentNativeUploadFileId();
    recorder_.stopMacRecording().then([this, result, fileIdAtCall](const StopRecordingOutcome& outcome) {
      if (const auto* stopped = std::get_if<StopRecordingResult>(&outcome)) {
        const std::optional<QString> fileId = fileIdAtCall ? fileIdAtCall : stopped->nativeUploadFileId;
        if (fileId) emitRecordingEntryUpdate(QStringLiteral("stopped"), *fileId, {});
        result.success(stopped->toDictionary());
      } else if (const auto* upload = std::get_if<ChunkUploadError>(&outcome)) {
        QVariantMap details;
        if (upload->localBackupPath) details.insert(QStringLiteral("localBackupPath"), *upload->localBackupPath);
        if (fileIdAtCall) {
          emitRecordingEntryUpdate(QStringLiteral("uploadFailed"), *fileIdAtCall,
                                   {{QStringLiteral("error"), upload->description()},
                                    {QStringLiteral("localBackupPath"), orNull(upload->localBackupPath)}});
        }
        result.error(QStringLiteral("UPLOAD_FAILED"), upload->description(), details);
      } else {
        const auto& error = std::get<RecordingError>(outcome);
        // A file that could not be finished says what is on disk.
        result.error(QStringLiteral("STOP_ERROR"), error.description(),
                     error.details.isEmpty() ? QVariant() : QVariant(error.details));
      }
    });
  });

  addMethod(QStringLiteral("pauseMacRecording"), [this](const engine::MethodCall&, const engine::MethodResult& result) {
    if (recorder_.isRecording() && !recorder_.isPaused()) {
      recorder_.setPaused(true);
      consoleLine(QStringLiteral("⚠️ Pause/Resume not yet implemented for screen recording"));
    }
    result.success();
  });

  addMethod(QStringLiteral("resumeMacRecording"), [this](const engine::MethodCall&, const engine::MethodResult& result) {
    if (recorder_.isRecording() && recorder_.isPaused()) {
      recorder_.setPaused(false);
      consoleLine(QStringLiteral("⚠️ Pause/Resume not yet implemented for screen recording"));
    }
    result.success();
  });

  addMethod(QStringLiteral("getMacRecordingStatus"), [this](const engine::MethodCall&, const engine::MethodResult& result) {
    result.success(recorder_.getMacRecordingStatus());
  });
}

void MacRecorderChannel::emitRecordingEntryUpdate(const QString& event, const QString& fileId,
                                                  const QVariantMap& extras) const {
  QVariantMap update = extras;
  update.insert(QStringLiteral("event"), event);
  update.insert(QStringLiteral("fileId"), fileId);
  // Queued, so the app has the call's answer before the event.
  if (emitEntryUpdate_) {
    QTimer::singleShot(0, [send = emitEntryUpdate_, update] { send(update); });
  }
  consoleLine(QStringLiteral("📤 [macOS] Emitted recordingEntryUpdate: %1 for fileId: %2").arg(event, fileId));
}

}  // namespace runner
