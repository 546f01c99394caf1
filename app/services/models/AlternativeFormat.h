/*
 * Holds the record as a plain value that compares field by field.
 */
#pragma once

#include "services/models/IsoDateTime.h"

#include <QJsonObject>
#include <QString>

namespace app {

// One extra encoding of a file.
struct AlternativeFormat {
  qint64 size = 0;  // bytes
  QString providerKey;
  QString url;
  // The two defaults read the clock separately, so two default-built values can compare unequal.
  IsoDateTime createdAt = IsoDateTime::now();
  IsoDateTime updatedAt = IsoDateTime::now();

  static AlternativeFormat fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  friend bool operator==(const AlternativeFormat&, const AlternativeFormat&) = default;
};

}  // namespace app
