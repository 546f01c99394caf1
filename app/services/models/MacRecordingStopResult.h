#pragma once

#include "services/models/File.h"

#include <QString>

#include <optional>

namespace app {

// The outcome of a stop: uploaded by the runner, uploaded by the app (with or
// without a record), or not uploaded (a path only, or nothing).
struct MacRecordingStopResult {
  std::optional<File> file;  // the record of the app's direct upload
  bool usedNativeUpload = false;
  std::optional<QString> nativeUploadFileId;
  std::optional<QString> filePath;  // the recording, or the runner's backup after a failed upload
  // The app's upload state holder took the recording into the library; it
  // yields no record, so `file` stays empty.
  bool uploadedByApp = false;
  // The backup copy saved on this machine; none when the copy failed.
  std::optional<QString> localCopyPath;

  // Nothing at all: no path, no upload.
  bool isEmpty() const { return !file && !usedNativeUpload && !nativeUploadFileId && !filePath && !uploadedByApp; }
  // The recording reached the library by either road.
  bool isUploaded() const { return usedNativeUpload || uploadedByApp || file.has_value(); }
};

}  // namespace app
