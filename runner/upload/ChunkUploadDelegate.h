#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <functional>
#include <optional>
#include <variant>

namespace runner {

// What a failed upload operation reports; `description` is the text that
// reaches logs, events and the app.
struct UploadFailure {
  QString description;
};

struct InitializeUploadResponse {
  QString fileId;  // the service's id of the file the upload becomes
};

using InitializeUploadResult = std::variant<InitializeUploadResponse, UploadFailure>;
using InitializeUploadCompletion = std::function<void(const InitializeUploadResult& result)>;
// An empty failure is a success.
using UploadCompletion = std::function<void(const std::optional<UploadFailure>& failure)>;

// How a chunk writer hands the parts of one growing recording to an
// uploader without knowing how they travel. The writer calls, in order:
// initializeUpload once; after its success uploadChunk for parts 1, 2, 3...
// (several may be in flight, no number twice, never retried); finalizeUpload
// once after the last part's completion. Every operation returns at once and
// calls its completion exactly once, later.
// Thread: called on the main thread; completions arrive on the main thread.
class ChunkUploadDelegate {
 public:
  virtual ~ChunkUploadDelegate() = default;

  virtual void initializeUpload(const QString& teamId, const QString& folderId, const QString& fileName,
                                const QString& contentType, const std::optional<QString>& localBackupPath,
                                const std::optional<QString>& segmentBackupId,
                                InitializeUploadCompletion completion) = 0;
  virtual void uploadChunk(const QByteArray& data, int partNumber, UploadCompletion completion) = 0;
  // Where a writer may fill parts in files instead of memory (for
  // uploadChunkFile); none: parts travel in memory.
  virtual std::optional<QString> partFileFolder() const { return std::nullopt; }
  // uploadChunk for the part that is exactly the file at `path` in
  // partFileFolder(); the file is the delegate's from the call on. Only a
  // delegate that offers a part folder is given files.
  virtual void uploadChunkFile(const QString& path, int partNumber, UploadCompletion completion) {
    QFile::remove(path);
    completion(UploadFailure{QStringLiteral("Part %1 came as a file, but parts travel in memory").arg(partNumber)});
  }
  virtual void finalizeUpload(UploadCompletion completion) = 0;

  // The temporary id under which the app shows the recording until the
  // service's file id is known, when this delegate carries one.
  virtual std::optional<QString> tempFileId() const { return std::nullopt; }
  // The writer gave the upload up: an upload that is open, or opens later,
  // is aborted on the service and nothing more of it is sent.
  virtual void abandonUpload() {}
};

}  // namespace runner
