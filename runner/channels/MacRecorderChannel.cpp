/*
 * Connects the app's recording calls to the recorder and sends recording entry updates back to the
 * app. Start and stop answer from a continuation once the recorder reports its outcome, and also
 * emit an update carrying the recording's file id. Upload notifications take a second path: they
 * are translated into the same update form and leave through the same emitter. Panels are optional
 * and take part only after setRecordingPanels has been called.
 */
#include "runner/channels/MacRecorderChannel.h"

#include "engine/ChannelNames.h"
#include "runner/channels/ChannelArguments.h"
#include "runner/hud/HUDRouter.h"
#include "runner/hud/RecordingHUD.h"
#include "runner/recording/Recorder.h"
#include "runner/support/RunnerLog.h"
#include "runner/upload/UploadNotificationCenter.h"
#include "timing/Clock.h"

#include <QPointer>
#include <QTimer>
#include <QUuid>

namespace runner {
namespace {

// None becomes a null value, so the key stays in the map and the app can tell "no value" from a
// forgotten key.
QVariant orNull(const std::optional<QString>& value) { return value ? QVariant(*value) : QVariant(); }

std::optional<QString> text(const QVariantMap& map, const QString& key) {
  const QVariant value = map.value(key);
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

// Progress may come as any of these number kinds. A Bool or a text such as "0.5" is refused,
// although QVariant could convert both to a double.
bool isNumber(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      return true;
    default:
      return false;
  }
}

}  // namespace

// Gives none when fileId is missing or not text, when a required value is unusable, or when the
// notification is not one of the four handled. For example, kMacUploadProgressUpdated with fileId
// "a" and progress 1 becomes event "uploadProgress", fileId "a", progress 1.0.
std::optional<QVariantMap> recordingEntryUpdateFor(const QString& notification, const QVariantMap& userInfo) {
  const QString event = QStringLiteral("event");
  const QString fileIdKey = QStringLiteral("fileId");
  const std::optional<QString> fileId = text(userInfo, fileIdKey);
  if (!fileId) return std::nullopt;
  QVariantMap update{{fileIdKey, *fileId}};
  if (notification == QLatin1String(kMacUploadProgressUpdated)) {
    const QVariant progress = userInfo.value(QStringLiteral("progress"));
    if (!isNumber(progress)) return std::nullopt;
    update.insert(event, QStringLiteral("uploadProgress"));
    update.insert(QStringLiteral("progress"), progress.toDouble());
  } else if (notification == QLatin1String(kMacUploadCompleted)) {
    update.insert(event, QStringLiteral("uploadComplete"));
  } else if (notification == QLatin1String(kMacUploadFailed)) {
    update.insert(event, QStringLiteral("uploadFailed"));
    update.insert(QStringLiteral("error"), orNull(text(userInfo, QStringLiteral("error"))));
  } else if (notification == QLatin1String(kMacRecordingEntryUpdate)) {
    const std::optional<QString> given = text(userInfo, event);
    if (!given) return std::nullopt;
    // The sender's whole map is taken over, so keys unknown here reach the app too. Its fileId was
    // already checked to be text above.
    update = userInfo;
    update.insert(event, *given);
  } else {
    return std::nullopt;
  }
  return update;
}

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
      // Either integer width is taken. Another kind, a double for instance, is ignored without an
      // error, and the clock supplies the start time instead.
      if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int) startTimeMs = value.toLongLong();
    }
    // Made before the start, so the recorder's request and the "started" event carry the same id.
    // Only the UUID part is in upper case; the prefix stays "pending_".
    const QString tempFileId = QStringLiteral("pending_") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    request.tempFileId = tempFileId;
    // The request and the result are captured by copy, because the continuation may run after this
    // handler has returned and its locals are gone.
    recorder_.startMacRecording(request).then([this, result, request, startTimeMs, tempFileId](
                                                  const std::optional<RecordingError>& failure) {
      if (failure) {
        result.error(QStringLiteral("RECORDING_ERROR"), failure->description());
        return;
      }
      // Without a given time this is the moment the start was reported as successful, not the
      // moment the call came in.
      const qint64 startedMs = startTimeMs.value_or(timing::Clock::current().now().toMSecsSinceEpoch());
      // All four keys are sent even when the call left them out: the name falls back to
      // "Recording", the team to an empty text and the folder to "recents".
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
    // Before the stop starts, so a panel shows only its own upload's progress.
    if (huds_) {
      for (const RecordingType type : {RecordingType::screenRecording, RecordingType::audioRecording}) {
        // A type may have no panel. A none is assigned as well, so an id from an earlier recording
        // does not stay behind.
        if (RecordingHUD* hud = huds_->recordingHUD(type)) hud->trackingFileId = fileIdAtCall;
      }
    }
    recorder_.stopMacRecording().then([this, result, fileIdAtCall](const StopRecordingOutcome& outcome) {
      if (const auto* stopped = std::get_if<StopRecordingResult>(&outcome)) {
        // The id read before the stop wins, and the one in the result serves only when there was
        // none. With neither, no event is sent, but the call still succeeds.
        const std::optional<QString> fileId = fileIdAtCall ? fileIdAtCall : stopped->nativeUploadFileId;
        if (fileId) emitRecordingEntryUpdate(QStringLiteral("stopped"), *fileId, {});
        result.success(stopped->toDictionary());
      } else if (const auto* upload = std::get_if<ChunkUploadError>(&outcome)) {
        QVariantMap details;
        // The error details leave the key out when there is no backup path, whereas the event
        // below carries it as null.
        if (upload->localBackupPath) details.insert(QStringLiteral("localBackupPath"), *upload->localBackupPath);
        if (fileIdAtCall) {
          emitRecordingEntryUpdate(QStringLiteral("uploadFailed"), *fileIdAtCall,
                                   {{QStringLiteral("error"), upload->description()},
                                    {QStringLiteral("localBackupPath"), orNull(upload->localBackupPath)}});
        }
        result.error(QStringLiteral("UPLOAD_FAILED"), upload->description(), details);
      } else {
        // std::get throws when the outcome holds another alternative, so a new kind of outcome
        // needs its own branch above this one.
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

// The connection is bound to observers_ and ends when that object is destroyed. Call this once per
// notification center: a second call would connect again and send every update twice.
void MacRecorderChannel::forwardUploadNotifications(UploadNotificationCenter& notifications) {
  QObject::connect(&notifications, &UploadNotificationCenter::posted, &observers_,
                   [this](const QString& name, const QVariantMap& userInfo) {
                     std::optional<QVariantMap> update = recordingEntryUpdateFor(name, userInfo);
                     if (!update) return;
                     // take removes event and fileId from the map, so what remains is the extras:
                     // an uploadProgress update leaves only "progress". emitRecordingEntryUpdate
                     // puts the two back.
                     const QString event = update->take(QStringLiteral("event")).toString();
                     const QString fileId = update->take(QStringLiteral("fileId")).toString();
                     emitRecordingEntryUpdate(event, fileId, *update);
                   });
  consoleLine(QStringLiteral("📡 Upload event observers set up for library integration"));
}

// The extras are copied first, so event and fileId replace any keys of the same name in them.
// Without an emitter the update is only logged.
void MacRecorderChannel::emitRecordingEntryUpdate(const QString& event, const QString& fileId,
                                                  const QVariantMap& extras) const {
  QVariantMap update = extras;
  update.insert(QStringLiteral("event"), event);
  update.insert(QStringLiteral("fileId"), fileId);
  // Queued, so the app has the call's answer before the event.
  if (emitEntryUpdate_) {
    // The timer's function holds copies of the emitter and the map, not `this`, so a queued update
    // does not depend on this object still being alive. It fires only if the calling thread runs
    // an event loop.
    QTimer::singleShot(0, [send = emitEntryUpdate_, update] { send(update); });
  }
  consoleLine(QStringLiteral("📤 Emitted recordingEntryUpdate: %1 for fileId: %2").arg(event, fileId));
}

// The progress observer watches the router through a QPointer, so progress reported after the
// router is gone is dropped. huds_ is a plain pointer without that check: the router must stay
// alive for as long as stopMacRecording can be called.
void MacRecorderChannel::setRecordingPanels(HUDRouter& huds) {
  huds_ = &huds;
  recorder_.setStopProgressObserver([panels = QPointer<HUDRouter>(&huds)](double fraction) {
    if (panels) panels->showFinishingProgress(fraction);
  });
}

}  // namespace runner
