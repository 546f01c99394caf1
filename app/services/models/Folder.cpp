/*
 * Reads and writes library folders, each carrying its sub-folders as records of the same type.
 */
#include "services/models/Folder.h"

#include "services/models/JsonReader.h"
#include "services/models/JsonWriter.h"

namespace app {

Folder Folder::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  Folder f;
  f.id = r.text(QStringLiteral("_id"));
  // Kept as the received text, where File maps it to a ProviderType.
  f.provider_ = r.text(QStringLiteral("provider"));
  f.readCommonFields(r);
  f.children = r.records<Folder>(QStringLiteral("children"));
  return f;
}

QJsonObject Folder::toJson() const {
  QJsonObject out = FileSystemEntity::toJson();
  out.insert(QStringLiteral("children"), JsonWriter::list(children));
  return out;
}

// Children are not compared: a folder whose sub-folders changed still equals its old self.
bool Folder::equals(const FileSystemEntity& other) const {
  const auto* folder = dynamic_cast<const Folder*>(&other);
  return folder && id == folder->id && name == folder->name && teamId == folder->teamId;
}

// Uses the same three fields as equals, so equal folders hash alike; a missing teamId contributes
// 0.
std::size_t Folder::hash() const {
  return qHash(id) ^ qHash(name) ^ (teamId ? qHash(*teamId) : std::size_t(0));
}

}  // namespace app
