/*
 * Makes changed copies of a session and writes a session as JSON, with its parts nested through
 * ChunkInfo::toJson. Fields that copyWith does not take carry over unchanged.
 */
#include "services/models/multipart_upload/MultipartUploadSession.h"

#include <QJsonArray>

namespace app {

MultipartUploadSession MultipartUploadSession::copyWith(QList<ChunkInfo> newChunks,
                                                        std::optional<double> newProgress) const {
  MultipartUploadSession copy = *this;
  // Replaces the whole list, so the caller must pass the unchanged parts too. Progress is not
  // worked out from it.
  copy.chunks = std::move(newChunks);
  // Leaving out the progress keeps the old one, while an explicit 0.0 resets it.
  if (newProgress) copy.progress = *newProgress;
  return copy;
}

QJsonObject MultipartUploadSession::toJson() const {
  QJsonArray parts;
  for (const ChunkInfo& chunk : chunks) parts.append(chunk.toJson());
  // Times are written as ISO text with milliseconds; an unset completedAt or error becomes null.
  return {{QStringLiteral("fileId"), fileId},
          {QStringLiteral("uploadId"), uploadId},
          {QStringLiteral("teamId"), teamId},
          {QStringLiteral("folderId"), folderId},
          {QStringLiteral("fileName"), fileName},
          {QStringLiteral("filePath"), filePath},
          {QStringLiteral("contentType"), contentType},
          {QStringLiteral("totalSize"), totalSize},
          {QStringLiteral("chunks"), parts},
          {QStringLiteral("createdAt"), createdAt.toString(Qt::ISODateWithMs)},
          {QStringLiteral("completedAt"), completedAt ? QJsonValue(completedAt->toString(Qt::ISODateWithMs)) : QJsonValue()},
          {QStringLiteral("progress"), progress},
          {QStringLiteral("isCompleted"), isCompleted},
          {QStringLiteral("error"), error ? QJsonValue(*error) : QJsonValue()}};
}

}  // namespace app
