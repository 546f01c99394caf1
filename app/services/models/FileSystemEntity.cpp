/*
 * Reads and writes the fields that files and folders share. The derived fromJson calls
 * readCommonFields on its new record, and the derived toJson starts from the object built here and
 * inserts its own keys.
 */
#include "services/models/FileSystemEntity.h"

#include "services/models/JsonReader.h"
#include "services/models/JsonWriter.h"

namespace app {

// Leaves id and provider_ alone: the caller must set them, because files and folders read them by
// different rules.
void FileSystemEntity::readCommonFields(const JsonReader& r) {
  // These three optionals hold a value after any read, so toJson writes null for them only if they
  // were never read or were reset.
  teamId = r.text(QStringLiteral("teamId"));
  ownerId = r.text(QStringLiteral("ownerId"));
  spaceId = r.text(QStringLiteral("spaceId"));
  name = r.text(QStringLiteral("name"));
  createdAt = r.dateTime(QStringLiteral("createdAt"));
  updatedAt = r.optionalDateTime(QStringLiteral("updatedAt"));
  parentId = r.optionalText(QStringLiteral("parentId"));
  tags = r.optionalTextForms(QStringLiteral("tags"));
}

QJsonObject FileSystemEntity::toJson() const {
  return {{QStringLiteral("type"), type_},
          {QStringLiteral("_id"), id},
          {QStringLiteral("teamId"), JsonWriter::orNull(teamId)},
          {QStringLiteral("ownerId"), JsonWriter::orNull(ownerId)},
          {QStringLiteral("spaceId"), JsonWriter::orNull(spaceId)},
          {QStringLiteral("name"), name},
          {QStringLiteral("provider"), provider_},
          {QStringLiteral("createdAt"), createdAt.toIsoString()},
          {QStringLiteral("updatedAt"), JsonWriter::orNull(updatedAt)},
          {QStringLiteral("parentId"), JsonWriter::orNull(parentId)},
          {QStringLiteral("tags"), JsonWriter::orNull(tags)}};
}

}  // namespace app
