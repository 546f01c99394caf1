#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace runner {

// Why a recorder start or stop failed; `description()` is the text the
// recorder channel answers with.
struct RecordingError {
  enum class Kind {
    alreadyRecording,
    notRecording,
    noDisplayFound,
    audioSetupFailed,
    fileCreationFailed,
    microphonePermissionDenied,
    audioCapturePermissionDenied,
    screenCaptureNotSupported,
    noContentSelected,
    invalidRecordingMode,
    // The local file could not be finished; `details` says what is on disk.
    recordingFileFailed,
    // The upload has the whole recording but the local file failed;
    // `details` names the copy that is kept.
    localCopyFailed,
    // The display could not be grabbed: `underlying` says what failed.
    screenCaptureFailed,
    // The audio-only recorder or a capture source failed: `underlying` says why.
    underlying,
  };

  Kind kind = Kind::underlying;
  QString underlying;
  QVariantMap details;

  QString description() const;
};

// The live upload of a recording could not be finished; the recording is
// still on disk at `localBackupPath`.
struct ChunkUploadError {
  QString underlying;
  std::optional<QString> localBackupPath;

  QString description() const;
};

}  // namespace runner
