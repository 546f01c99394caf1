#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace app {

// One part of a multipart upload; never changed in place.
struct ChunkInfo {
  int partNumber = 0;      // 1-based, as the part-URL and fallback routes take it
  qint64 startByte = 0;    // offset of the first byte in the file
  qint64 endByte = -1;     // offset of the last byte, inclusive
  qint64 size = 0;
  std::optional<QString> etag;  // the storage's tag, without quotes
  bool isUploaded = false;

  // The same part with that tag, marked uploaded.
  ChunkInfo copyWith(const QString& tag) const;
  QJsonObject toJson() const;
};

}  // namespace app
