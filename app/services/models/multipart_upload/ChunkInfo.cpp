/*
 * Makes uploaded copies of a part and writes a part as JSON, with null for an unset etag.
 */
#include "services/models/multipart_upload/ChunkInfo.h"

namespace app {

ChunkInfo ChunkInfo::copyWith(const QString& tag) const {
  // Tag and flag change together on the copy; the original stays as it was.
  ChunkInfo copy = *this;
  copy.etag = tag;
  copy.isUploaded = true;
  return copy;
}

QJsonObject ChunkInfo::toJson() const {
  return {{QStringLiteral("partNumber"), partNumber},
          {QStringLiteral("startByte"), startByte},
          {QStringLiteral("endByte"), endByte},
          {QStringLiteral("size"), size},
          {QStringLiteral("etag"), etag ? QJsonValue(*etag) : QJsonValue()},
          {QStringLiteral("isUploaded"), isUploaded}};
}

}  // namespace app
