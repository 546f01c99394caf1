#pragma once

#include "services/models/multipart_upload/ChunkInfo.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace app {

// One multipart upload, in memory only (nothing of it is written to disk, so
// an upload cut off by the end of the process is not resumed). Never changed
// in place.
struct MultipartUploadSession {
  QString fileId;
  QString uploadId;
  QString teamId;
  QString folderId;
  QString fileName;
  QString filePath;  // empty when fed from bytes
  QString contentType;
  qint64 totalSize = 0;
  QList<ChunkInfo> chunks;  // in part order
  QDateTime createdAt;      // local time
  double progress = 0.0;
  std::optional<QDateTime> completedAt;
  bool isCompleted = false;
  std::optional<QString> error;

  int totalChunks() const { return int(chunks.size()); }
  MultipartUploadSession copyWith(QList<ChunkInfo> newChunks, std::optional<double> newProgress = std::nullopt) const;
  QJsonObject toJson() const;
};

}  // namespace app
