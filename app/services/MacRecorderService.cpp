/*
 * Drives the platform recorder over method channels and sees that a finished recording ends up as
 * a local copy, an upload or both. A start picks a temporary file and asks the runner to write it;
 * a stop, keep or cancel asks the runner to end, then deals with the file. The path, start time
 * and display name set at start are shared by these steps, so they may be cleared only after the
 * copy and upload have read them. Files that an earlier run left in the temporary folder are
 * sorted out by a separate sweep, which leaves the running recording alone.
 */
#include "services/MacRecorderService.h"

#include "engine/ChannelNames.h"
#include "engine/MethodChannel.h"
#include "services/AppException.h"
#include "services/LocalRecordingsService.h"
#include "services/UploadService.h"
#include "utils/Clock.h"
#include "utils/FailureText.h"
#include "utils/Logger.h"
#include "utils/PrivateTempFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QVariantMap>
#include <QWidget>

#include <exception>
#include <stdexcept>
#include <map>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("MacRecorderService"));
  return instance;
}

const QString kRecorder = QString::fromLatin1(engine::channels::kMacRecorder);
const QString kScreenCapture = QString::fromLatin1(engine::channels::kScreenCapture);

// Meant for responses that did not succeed. An error without a message still yields text: code "X"
// and no message give "X: null".
QString failureText(const engine::MethodResponse& response) {
  if (response.isNotImplemented()) return QStringLiteral("not implemented");
  return response.code + QStringLiteral(": ") + response.message.value_or(QStringLiteral("null"));
}

// The test is case-sensitive, and whatever fails it is uploaded under the .m4a name and audio
// content type.
bool isMp4(const QString& path) { return path.endsWith(QStringLiteral(".mp4")); }

// A failed removal is only logged: by the time this is called the recording has been copied or
// uploaded, so the caller's result still holds.
void deleteRecordingFile(const QString& path) {
  QFile file(path);
  if (!file.remove()) logger().warning(QStringLiteral("Failed to delete temporary file: ") + file.errorString());
}

}  // namespace

namespace {

// The caller must make sure four bytes exist from `at` on. Reading them as unsigned keeps a byte
// of 0x80 or more from spreading its sign bit; 00 00 01 00 gives 256.
quint32 bigEndian32(const QByteArray& bytes, int at) {
  const auto* u = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
  return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

// Whether the MP4 file's writer finished it: its top-level boxes fill it
// exactly and one is the movie header. Only box headers are read.
bool isWholeMovie(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const qint64 size = file.size();
  bool movie = false;
  // Hops from box to box. With boxes of 24, 1000 and 500 bytes in a file of 1524, `at` goes 24,
  // 1024, 1524 and the loop ends cleanly. The same file cut at 1200 fails on the last box, since
  // 500 is more than the 176 bytes left. An empty file never enters the loop and counts as not
  // whole.
  for (qint64 at = 0; at < size;) {
    if (!file.seek(at)) return false;
    // Sixteen bytes cover the long header form. A short last box may yield fewer, which is fine
    // down to the eight bytes of a plain header.
    const QByteArray head = file.read(16);
    if (head.size() < 8) return false;
    // The stored length counts the header itself, so a box without content has length 8.
    qint64 length = bigEndian32(head, 0);
    qint64 header = 8;
    // A length of 1 means the real length is in the eight bytes after the type. If those bytes are
    // absent, the length stays 1 and is refused below as smaller than the header.
    if (length == 1 && head.size() == 16) {
      // A value too large for the signed type turns negative here and is refused by the same
      // check.
      length = qint64((quint64(bigEndian32(head, 8)) << 32) | bigEndian32(head, 12));
      header = 16;
    } else if (length == 0) {
      // A length of 0 means the box runs to the end of the file, so this is the last round.
      length = size - at;
    }
    // Also guarantees that the loop ends, since each round advances by at least the header size.
    // Comparing with the bytes left, instead of adding to `at`, avoids overflow.
    if (length < header || length > size - at) return false;
    movie = movie || head.mid(4, 4) == "moov";
    at += length;
  }
  return movie;
}

// "meeting_recording_<ms>" with an optional "_chunk_backup": the ms of its start.
std::optional<qint64> leftoverStamp(const QString& fileName) {
  // Sixteen digits at most always fit a qint64, so the conversion below cannot overflow. The form
  // must stay in step with the file name built in startMacRecording, or leftovers are no longer
  // recognised.
  static const QRegularExpression form(QStringLiteral("^meeting_recording_(\\d{1,16})(_chunk_backup)?\\.(mp4|m4a)$"));
  const QRegularExpressionMatch match = form.match(fileName);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1).toLongLong();
}

}  // namespace

// Without a messenger the caller gets an ordinary error response, so it handles a missing runner
// on the same path as a runner that refuses.
QCoro::Task<engine::MethodResponse> MacRecorderService::invoke(QString channel, QString method, QVariant arguments) {
  const engine::BinaryMessenger::Endpoint* messenger = dependencies_.messenger;
  if (!messenger) {
    const QString why = QStringLiteral("The recorder is not connected");
    co_return engine::MethodResponse::error(QStringLiteral("NO_RUNNER"), why);
  }
  const engine::MethodChannel recorder(*messenger, channel);
  auto call = recorder.call(method, arguments);
  // Awaiting here, instead of handing the task on, keeps `recorder` alive in this frame until the
  // answer has arrived.
  co_return co_await call;
}

// Counts the current output file and its chunk backup as running: for "meeting_recording_1000.mp4"
// that is also "meeting_recording_1000_chunk_backup.mp4" in the same folder. The path is set
// before the runner is asked to start, so a recording still starting is covered too.
bool MacRecorderService::isRunningRecordingFile(const QString& path) const {
  const std::optional<QString> current = currentRecordingPath_;
  if (!current) return false;
  const QFileInfo running(*current);
  const QString chunkBackup = running.completeBaseName() + QStringLiteral("_chunk_backup.") + running.suffix();
  const QFileInfo file(path);
  return file.absoluteFilePath() == running.absoluteFilePath() ||
         (file.absolutePath() == running.absolutePath() && file.fileName() == chunkBackup);
}

// Works in two passes: the first drops unfinished files and groups whole ones by start time, the
// second makes sure each group has a local copy before deleting its files. Returns how many copies
// this run added; a recording that already had one is removed without being counted.
QCoro::Task<int> MacRecorderService::sweepLeftovers() {
  const QString folder = PrivateTempFolder::path();
  if (folder.isEmpty()) co_return 0;
  // Whole files by the recording they belong to; the main file first.
  std::map<qint64, QStringList> whole;
  // Name order puts "meeting_recording_1000.mp4" before "meeting_recording_1000_chunk_backup.mp4",
  // because a dot sorts before an underscore; the second pass relies on it.
  for (const QFileInfo& entry : QDir(folder).entryInfoList({QStringLiteral("meeting_recording_*")},
                                                           QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDir::Name)) {
    const std::optional<qint64> stamp = leftoverStamp(entry.fileName());
    // A name that does not fit the pattern is left untouched, as is the recording in progress.
    if (!stamp || isRunningRecordingFile(entry.absoluteFilePath())) continue;
    if (!isWholeMovie(entry.absoluteFilePath())) {
      logger().info(QStringLiteral("🧹 Removing an unfinished recording file: ") + entry.fileName());
      QFile::remove(entry.absoluteFilePath());
      continue;
    }
    whole[*stamp].append(entry.absoluteFilePath());
  }
  if (whole.empty()) co_return 0;
  // This object may be destroyed while a task is awaited. The weak pointer is checked after such
  // waits, before members are used again.
  const std::weak_ptr<int> alive = lifetime_;
  QList<LocalRecording> copies;
  if (LocalRecordingsService* service = dependencies_.localRecordings) {
    auto listing = service->getLocalRecordings();
    copies = co_await listing;
    if (alive.expired()) co_return 0;
  }
  // An earlier copy is recognised by its byte size, without reading contents. Listed copies whose
  // file is gone do not count.
  QSet<qint64> copiedSizes;
  for (const LocalRecording& copy : copies) {
    const QFileInfo file(copy.filePath);
    if (file.isFile()) copiedSizes.insert(file.size());
  }
  int kept = 0;
  // The map runs from the oldest start to the newest, so the newest leftover is saved last and
  // lands first in the local list. When the main file was unfinished and dropped above, the front
  // of the group is its chunk backup.
  for (const auto& [stamp, files] : whole) {
    if (alive.expired()) co_return kept;
    // The main file sorts before its chunk backup: one whole file is the recording.
    const QString& recording = files.front();
    const QFileInfo info(recording);
    // Checked again because the waits of earlier rounds leave time for a recording to start or a
    // file to disappear.
    if (isRunningRecordingFile(recording) || !info.isFile()) continue;
    bool safe = copiedSizes.contains(info.size());
    if (!safe) {
      // The name comes from the start time in the file name, not from now. The length of the
      // recording is not known here, hence the duration of 0.
      const QString name = recordingDisplayName(QDateTime::fromMSecsSinceEpoch(stamp).toLocalTime());
      auto saving = saveCopy(recording, name, 0.0);
      const std::optional<QString> copy = co_await saving;
      if (copy) {
        logger().info(QStringLiteral("💾 A recording an earlier run left was kept as a local copy: ") + name);
        // Keeps a later leftover of the same size from being copied again in this sweep.
        copiedSizes.insert(info.size());
        ++kept;
        safe = true;
      } else {
        logger().warning(QStringLiteral("⚠️ Could not keep a left recording; it stays: ") + info.fileName());
      }
    }
    // Without a copy the whole group stays on disk, where a later sweep can try again.
    if (!safe) continue;
    if (alive.expired()) co_return kept;
    for (const QString& file : files) {
      if (!isRunningRecordingFile(file)) QFile::remove(file);
    }
  }
  co_return kept;
}

MacRecorderService::MacRecorderService(Dependencies dependencies) : dependencies_(std::move(dependencies)) {}

// Gives none both when no local store is set and when the copy failed, so callers treat the two
// alike. The source file stays in place; deleting it is up to the caller.
QCoro::Task<std::optional<QString>> MacRecorderService::saveCopy(QString path, QString name, double duration) {
  LocalRecordingsService* service = dependencies_.localRecordings;
  if (!service) co_return std::nullopt;
  auto saving = service->saveRecordingCopy(std::move(path), std::move(name), duration);
  co_return co_await saving;
}

bool MacRecorderService::isRecording() const { return isRecording_; }

std::optional<QString> MacRecorderService::currentRecordingPath() const { return currentRecordingPath_; }

MacRecordingConfig MacRecorderService::currentConfig() const { return currentConfig_; }

// Only the minutes are padded: 5 March 2024 at 9:07 gives "Recording - 5/3/2024 9:07". The time is
// used as given, so callers convert it to local time first.
QString MacRecorderService::recordingDisplayName(const QDateTime& at) {
  const QDate date = at.date();
  const QTime time = at.time();
  return QStringLiteral("Recording - %1/%2/%3 %4:%5")
      .arg(date.day())
      .arg(date.month())
      .arg(date.year())
      .arg(time.hour())
      .arg(time.minute(), 2, 10, QLatin1Char('0'));
}

namespace {
QString freshDisplayName() { return MacRecorderService::recordingDisplayName(Clock::current().now().toLocalTime()); }

}  // namespace

// While a recording is held this is the name fixed at its start. After clearRecording it follows
// the clock, so read it before clearing.
QString MacRecorderService::recordingName() const { return displayName_.value_or(freshDisplayName()); }

// Zero until the runner has confirmed the start. The lower bound matters when the clock is set
// back during a recording, which would otherwise give a negative length.
std::chrono::milliseconds MacRecorderService::recordingDuration() const {
  if (!recordingStartTime_) return std::chrono::milliseconds(0);
  const qint64 elapsed = recordingStartTime_->msecsTo(Clock::current().now());
  return std::chrono::milliseconds(std::max<qint64>(elapsed, 0));
}

// Rounds down: 59999 ms gives 59.
qint64 MacRecorderService::elapsedSeconds() const {
  return std::chrono::duration_cast<std::chrono::seconds>(recordingDuration()).count();
}

// Leaves isRecording_ and the config as they are; callers set the flag themselves. Call it only
// once the name, path and duration are no longer needed.
void MacRecorderService::clearRecording() {
  currentRecordingPath_.reset();
  recordingStartTime_.reset();
  displayName_.reset();
}

QCoro::Task<> MacRecorderService::startMacRecording(MacRecordingConfig config, MacRecordingMode mode,
                                                    std::optional<QString> teamId, std::optional<QString> folderId,
                                                    std::optional<qint64> recordingStartTimeMs) {
  // A second start is ignored without raising, and the running recording keeps its config and
  // path.
  if (isRecording_) {
    logger().warning(QStringLiteral("Meeting recording already in progress"));
    co_return;
  }
  currentConfig_ = config;
  std::exception_ptr failure;
  try {
    QString why;
    const QString directory = PrivateTempFolder::path(&why);
    if (directory.isEmpty()) throw AppException(QStringLiteral("No temporary directory: ") + why);
    // A start at 1700000000000 ms gives "meeting_recording_1700000000000" plus the extension for
    // the mode. The sweep reads the start time back from this name.
    const QString path = directory + QStringLiteral("/meeting_recording_") +
                         QString::number(Clock::current().now().toMSecsSinceEpoch()) + QLatin1Char('.') +
                         outputExtension(mode);
    // Set before the runner is asked, so that a sweep running during the wait does not take the
    // new file for a leftover.
    currentRecordingPath_ = path;
    displayName_ = freshDisplayName();

    QVariantMap recorderConfig = config.toMap();
    recorderConfig.insert(QStringLiteral("recordingMode"), recorderValue(mode));
    QVariantMap arguments{{QStringLiteral("filePath"), path}, {QStringLiteral("config"), recorderConfig}};
    // With all three the runner uploads in parts while it records.
    if (teamId && folderId) {
      arguments.insert(QStringLiteral("teamId"), *teamId);
      arguments.insert(QStringLiteral("folderId"), *folderId);
      arguments.insert(QStringLiteral("fileName"), *displayName_);
    }
    if (recordingStartTimeMs) arguments.insert(QStringLiteral("recordingStartTimeMs"), *recordingStartTimeMs);

    auto starting = invoke(kRecorder, QStringLiteral("startMacRecording"), arguments);
    const engine::MethodResponse response = co_await starting;
    if (!response.isSuccess()) throw AppException(failureText(response));
    // Reached only when the runner accepted the start. The duration counts from this answer, not
    // from recordingStartTimeMs, which is only passed on to the runner.
    isRecording_ = true;
    recordingStartTime_ = Clock::current().now();
    co_return;
  } catch (...) {
    // The exception is carried out of the handler so that the state is reset before the caller
    // sees the failure; afterwards a new start is possible.
    failure = std::current_exception();
  }
  logger().severe(QStringLiteral("Failed to start meeting recording"), describeFailure(failure));
  isRecording_ = false;
  clearRecording();
  std::rethrow_exception(failure);
}

// Stops the runner, reads from its answer where the file is and whether it was already uploaded,
// then leaves copying and uploading to finishStop. When the runner could not be stopped, the
// result is the one stopRunner prepared.
QCoro::Task<MacRecordingStopResult> MacRecorderService::stopMacRecording(QWidget* context, QString folderId,
                                                                         QString teamId, UploadProgress onProgress) {
  // Becomes null if the widget is destroyed during a wait, so the later steps never receive a
  // dangling pointer.
  QPointer<QWidget> screen(context);
  MacRecordingStopResult failed;
  auto stopping = stopRunner(failed);
  const std::optional<engine::MethodResponse> stopped = co_await stopping;
  if (!stopped) co_return failed;
  const engine::MethodResponse& response = *stopped;

  const QString path = stoppedPath(response);
  bool usedNativeUpload = false;
  std::optional<QString> nativeUploadFileId;
  // Only a map can report an upload by the runner. A plain string answer carries just the path,
  // and the app then uploads the file itself.
  if (response.value.typeId() == QMetaType::QVariantMap) {
    const QVariantMap answer = response.value.toMap();
    usedNativeUpload = answer.value(QStringLiteral("usedNativeUpload")).toBool();
    const QVariant fileId = answer.value(QStringLiteral("nativeUploadFileId"));
    if (fileId.typeId() == QMetaType::QString) nativeUploadFileId = fileId.toString();
  }
  auto finishing =
      finishStop(screen.data(), path, usedNativeUpload, nativeUploadFileId, folderId, teamId, std::move(onProgress));
  MacRecordingStopResult result = co_await finishing;
  // Must follow finishStop, which still reads the display name and start time for the copy and the
  // upload.
  clearRecording();
  co_return result;
}

// Returns the answer only for a successful stop. Otherwise it returns none and `failed` is what
// the caller should hand back: still empty when nothing was recording, else the outcome of the
// backup. `failed` is written after a wait, so it must outlive this task; both callers hold it in
// their own frame.
QCoro::Task<std::optional<engine::MethodResponse>> MacRecorderService::stopRunner(MacRecordingStopResult& failed) {
  if (!isRecording_) {
    logger().warning(QStringLiteral("No active meeting recording to stop"));
    co_return std::nullopt;
  }
  auto stopping = invoke(kRecorder, QStringLiteral("stopMacRecording"));
  const engine::MethodResponse response = co_await stopping;
  // Cleared whatever the answer was, so a failed stop does not block the next start.
  isRecording_ = false;
  if (response.isSuccess()) co_return response;
  logger().severe(QStringLiteral("Failed to stop meeting recording"), failureText(response));
  // Only an error response carries details; for any other failure an empty value sends the backup
  // step to the output file.
  auto saving = backupAfterFailedStop(response.isError() ? response.details : QVariant());
  failed = co_await saving;
  clearRecording();
  co_return std::nullopt;
}

// Accepts both answer forms, a map with "filePath" or the bare path. Anything else gives an empty
// string, which callers treat as no file.
QString MacRecorderService::stoppedPath(const engine::MethodResponse& response) {
  if (response.value.typeId() == QMetaType::QVariantMap) return response.value.toMap().value(QStringLiteral("filePath")).toString();
  if (response.value.typeId() == QMetaType::QString) return response.value.toString();
  return {};
}

// Ends the recording without uploading it from the app: the local copy becomes the recording.
QCoro::Task<MacRecordingStopResult> MacRecorderService::keepMacRecording() {
  MacRecordingStopResult failed;
  auto stopping = stopRunner(failed);
  const std::optional<engine::MethodResponse> stopped = co_await stopping;
  if (!stopped) co_return failed;
  QString path = stoppedPath(*stopped);
  // Falls back to the path chosen at start when the runner names no file or one that does not
  // exist.
  if (path.isEmpty() || !QFileInfo(path).isFile()) path = currentRecordingPath_.value_or(QString());
  if (path.isEmpty() || !QFileInfo(path).isFile()) {
    logger().severe(QStringLiteral("Recording file not found: ") + path);
    clearRecording();
    co_return MacRecordingStopResult{};
  }
  auto saving = saveCopy(path, recordingName(), double(elapsedSeconds()));
  const std::optional<QString> copy = co_await saving;
  clearRecording();
  if (!copy) {
    logger().warning(QStringLiteral("Failed to save Mac recording to local backup; recording kept at: ") + path);
    // The temporary file is not deleted here, because it is the only one left; the empty
    // localCopyPath tells the caller that no copy was made.
    co_return MacRecordingStopResult{.filePath = path};
  }
  // The copy is the recording now: the temporary file would only fill the disk.
  deleteRecordingFile(path);
  co_return MacRecordingStopResult{.filePath = *copy, .localCopyPath = copy};
}

// Copies first and uploads second, because a successful upload deletes the temporary file. An
// empty path gives an empty result, and a missing file gives a result with only its path.
QCoro::Task<MacRecordingStopResult> MacRecorderService::finishStop(QWidget* context, QString path,
                                                                   bool usedNativeUpload,
                                                                   std::optional<QString> nativeUploadFileId,
                                                                   QString folderId, QString teamId,
                                                                   UploadProgress onProgress) {
  QPointer<QWidget> screen(context);
  if (path.isEmpty()) {
    logger().warning(QStringLiteral("Meeting recording stopped but no file path returned"));
    co_return MacRecordingStopResult{};
  }
  if (!QFileInfo(path).isFile()) {
    logger().severe(QStringLiteral("Recording file not found: ") + path);
    co_return MacRecordingStopResult{.filePath = path};
  }
  auto saving = saveCopy(path, recordingName(), double(elapsedSeconds()));
  const std::optional<QString> copy = co_await saving;
  if (!copy) logger().warning(QStringLiteral("Failed to save Mac recording to local backup: copy failed"));

  if (usedNativeUpload) {
    // The runner answers the stop after its upload was finalised: with the
    // copy saved, the temporary recording is no longer needed.
    if (copy) deleteRecordingFile(path);
    co_return MacRecordingStopResult{.usedNativeUpload = true,
                                     .nativeUploadFileId = nativeUploadFileId,
                                     .filePath = copy.value_or(path),
                                     .localCopyPath = copy};
  }
  // Reached only when the runner did not upload. A failed copy does not prevent the upload.
  auto uploading = uploadFromApp(path, teamId, folderId, screen.data(), std::move(onProgress));
  std::optional<MacRecordingStopResult> uploaded = co_await uploading;
  // A failed upload becomes an empty result that still carries the paths, so the caller can point
  // at what is on disk. A successful upload deletes the temporary file named by filePath;
  // localCopyPath is the one that lasts.
  MacRecordingStopResult result = uploaded.value_or(MacRecordingStopResult{});
  result.usedNativeUpload = false;
  result.filePath = path;
  result.localCopyPath = copy;
  co_return result;
}

// Prefers the backup file named in the error details, then the output path chosen at start. Must
// run before clearRecording, since it needs that path as well as the name and duration.
QCoro::Task<MacRecordingStopResult> MacRecorderService::backupAfterFailedStop(QVariant details) {
  const QVariant backup = details.toMap().value(QStringLiteral("localBackupPath"));
  const QString path = backup.typeId() == QMetaType::QString ? backup.toString() : QString();
  if (details.typeId() == QMetaType::QVariantMap && !path.isEmpty()) {
    // The runner's file lies in the temporary folder: the failed row points
    // at the copy kept on this machine when there is one.
    std::optional<QString> copy;
    if (QFileInfo(path).isFile()) {
      const QString name = recordingName();
      auto saving = saveCopy(path, name, double(elapsedSeconds()));
      copy = co_await saving;
      if (copy) {
        logger().warning(QStringLiteral("Upload failed but local backup saved: ") + name);
      } else {
        logger().warning(QStringLiteral("Failed to persist local backup after upload failure: copy failed"));
      }
    } else {
      logger().warning(QStringLiteral("Upload failed; local backup path not found: ") + path);
    }
    // The runner's path is reported even if no file was found there; localCopyPath is set only
    // when a copy really exists.
    co_return MacRecordingStopResult{.filePath = path, .localCopyPath = copy};
  }
  // Without a backup from the runner the recording may still be in its
  // output file: keep a copy and say where it is, so a failed stop loses nothing.
  const std::optional<QString> output = currentRecordingPath_;
  if (!output || !QFileInfo(*output).isFile()) co_return MacRecordingStopResult{};
  auto saving = saveCopy(*output, recordingName(), double(elapsedSeconds()));
  const std::optional<QString> copy = co_await saving;
  if (!copy) logger().warning(QStringLiteral("Failed to persist local backup after stop failure: copy failed"));
  logger().warning(QStringLiteral("Stop failed; recording kept at: ") + *output);
  co_return MacRecordingStopResult{.filePath = *output, .localCopyPath = copy};
}

// Tries the injected upload first and the direct one second. None means neither worked, and the
// file is then still in place; it is deleted only after an upload has succeeded.
QCoro::Task<std::optional<MacRecordingStopResult>> MacRecorderService::uploadFromApp(QString path, QString teamId,
                                                                                      QString folderId,
                                                                                      QWidget* context,
                                                                                      UploadProgress onProgress) {
  if (!QFileInfo(path).isFile()) {
    logger().warning(QStringLiteral("Meeting recording file not found: ") + path);
    co_return std::nullopt;
  }
  // This display name is what the recording is uploaded as, while the request for an upload URL
  // uses the name of the file on disk.
  const QString uploadName = recordingName() + (isMp4(path) ? QStringLiteral(".mp4") : QStringLiteral(".m4a"));
  logger().info(QStringLiteral("Uploading meeting recording (%1 MB)")
                    .arg(double(QFileInfo(path).size()) / (1024.0 * 1024.0), 0, 'f', 2));

  // Copied into this frame, so the callback lasts while its own task is awaited.
  const HolderUpload holderUpload = dependencies_.holderUpload;
  if (context && holderUpload) {
    try {
      auto uploading = holderUpload(path, teamId, folderId, uploadName, onProgress);
      // Both a false result and a standard exception lead on to the direct upload below.
      if (co_await uploading) {
        deleteRecordingFile(path);
        co_return MacRecordingStopResult{.uploadedByApp = true};
      }
      logger().warning(QStringLiteral("UploadProvider upload failed, falling back to direct upload"));
    } catch (const std::exception& e) {
      logger().warning(QStringLiteral("UploadProvider failed, falling back to direct upload: ") + QString::fromUtf8(e.what()));
    }
  }

  try {
    // Thrown inside the block so that a missing client is logged and ends in none like other
    // direct upload failures.
    if (!dependencies_.api) throw std::runtime_error("no API client for the direct upload");
    UploadService direct(*dependencies_.api);
    const QString contentType = isMp4(path) ? QStringLiteral("video/mp4") : QStringLiteral("audio/x-m4a");
    auto granting = direct.getUploadUrl(QFileInfo(path).fileName(), folderId, teamId, contentType);
    const GetUploadUrlResponse granted = co_await granting;
    if (granted.uploadParams.isEmpty()) {
      logger().warning(QStringLiteral("Failed to get upload URL for meeting recording"));
      co_return std::nullopt;
    }
    const UploadParams params = granted.uploadParams.first();
    auto sending = direct.uploadFile(
        path, params.uploadUrl,
        [onProgress](qint64 sent, qint64 total) {
          // An unknown or zero total would make the division meaningless. With 5 of 20 bytes sent,
          // the log shows 25.0% and the callback gets 0.25.
          if (total <= 0) return;
          logger().fine(QStringLiteral("Upload progress: %1%").arg(100.0 * double(sent) / double(total), 0, 'f', 1));
          if (onProgress) onProgress(double(sent) / double(total));
        },
        path);
    co_await sending;
    // Runs only after the bytes are sent, and with the file id that was granted together with the
    // upload URL.
    auto finalizing = direct.finalizeUpload(teamId, folderId, params.fileId, uploadName);
    const FinalizeUploadResponse finalized = co_await finalizing;
    // A refused finalize is no upload: the recording must stay on disk.
    if (!finalized.success) throw AppException(finalized.message.value_or(QStringLiteral("Failed to finalize upload")));
    deleteRecordingFile(path);
    co_return MacRecordingStopResult{.file = finalized.file};
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("Failed to upload meeting recording"), QString::fromUtf8(e.what()));
  }
  co_return std::nullopt;
}

// Stops the runner and drops the recording without copy or upload. The file is deleted only if the
// stop succeeded; after a failed one it stays, and with the state cleared a later sweep can treat
// it as a leftover.
QCoro::Task<> MacRecorderService::cancelMacRecording() {
  if (!isRecording_) co_return;
  auto stopping = invoke(kRecorder, QStringLiteral("stopMacRecording"));
  const engine::MethodResponse response = co_await stopping;
  isRecording_ = false;
  if (response.isSuccess()) {
    const std::optional<QString> path = currentRecordingPath_;
    if (path && QFile::exists(*path)) {
      QFile::remove(*path);
      logger().info(QStringLiteral("Canceled recording file deleted"));
    }
  } else {
    logger().severe(QStringLiteral("Failed to cancel meeting recording"), failureText(response));
  }
  clearRecording();
}

// Asks the runner first. If it fails or does not answer with a map, the status is put together
// from this object's own state, so a caller gets a usable answer without a runner.
QCoro::Task<MacRecordingStatus> MacRecorderService::getRecordingStatus() {
  auto asking = invoke(kRecorder, QStringLiteral("getMacRecordingStatus"));
  const engine::MethodResponse response = co_await asking;
  try {
    // Thrown to share the handler below, which logs the reason and lets the fallback run.
    if (!response.isSuccess()) throw AppException(failureText(response));
    if (response.value.typeId() != QMetaType::QVariantMap) throw AppException(QStringLiteral("Not a map"));
    co_return MacRecordingStatus::fromMap(response.value.toMap());
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Failed to get recording status"), QString::fromUtf8(e.what()));
  }
  MacRecordingStatus own;
  own.isRecording = isRecording_;
  own.duration = elapsedSeconds();
  own.includeSystemAudio = currentConfig_.includeSystemAudio;
  own.includeMicrophone = currentConfig_.includeMicrophone;
  co_return own;
}

// Uses the status request as a probe: a non-null answer means supported, whatever it contains.
// With no messenger connected the error from invoke makes this false.
QCoro::Task<bool> MacRecorderService::isSupported() {
  auto asking = invoke(kRecorder, QStringLiteral("getMacRecordingStatus"));
  const engine::MethodResponse response = co_await asking;
  if (!response.isSuccess()) {
    logger().info(QStringLiteral("Meeting recording not supported: ") + failureText(response));
    co_return false;
  }
  co_return response.value.isValid() && !response.value.isNull();
}

// None stands for both a cancelled choice and a failure; only the log tells them apart.
QCoro::Task<std::optional<ScreenCaptureContent>> MacRecorderService::selectScreenCaptureContent() {
  auto asking = invoke(kScreenCapture, QStringLiteral("selectScreenCaptureContent"));
  const engine::MethodResponse response = co_await asking;
  // Success without a value is the user's cancel, so it is handled before the checks that would
  // log it as an error.
  if (response.isSuccess() && (!response.value.isValid() || response.value.isNull())) {
    logger().info(QStringLiteral("Screen capture content selection cancelled"));
    co_return std::nullopt;
  }
  try {
    if (!response.isSuccess()) throw AppException(failureText(response));
    if (response.value.typeId() != QMetaType::QVariantMap) throw AppException(QStringLiteral("Not a map"));
    co_return ScreenCaptureContent::fromMap(response.value.toMap());
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("Failed to select screen capture content"), QString::fromUtf8(e.what()));
  }
  co_return std::nullopt;
}

}  // namespace app
