#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>

namespace app {

// One saved dictation of the user's history, as the service stores it.
struct DictationItem {
  QString id;
  QString title;
  QString text;
  QString ownerId;
  QDateTime createdAt;
  QDateTime updatedAt;

  // "id", "ownerId", "createdAt", "updatedAt" are required texts (the dates
  // ISO 8601); a null or missing title or text is empty. Raises AppException.
  static DictationItem fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
};

}  // namespace app
