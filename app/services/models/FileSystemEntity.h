#pragma once

#include "services/models/IsoDateTime.h"

#include <QJsonObject>
#include <QMap>
#include <QString>

#include <cstddef>
#include <optional>

namespace app {

class JsonReader;

// What files and folders of the library have in common.
class FileSystemEntity {
 public:
  virtual ~FileSystemEntity() = default;

  // "File" or "Folder", fixed by the derived record.
  const QString& type() const { return type_; }
  const QString& provider() const { return provider_; }

  QString id;
  std::optional<QString> teamId;
  std::optional<QString> ownerId;
  std::optional<QString> spaceId;
  QString name;
  IsoDateTime createdAt = IsoDateTime::now();
  std::optional<IsoDateTime> updatedAt;
  std::optional<QString> parentId;
  std::optional<QMap<QString, QString>> tags;

  // The eleven common keys; derived records add their own.
  virtual QJsonObject toJson() const;
  virtual bool equals(const FileSystemEntity& other) const = 0;
  virtual std::size_t hash() const = 0;

 protected:
  FileSystemEntity(QString type, QString provider) : provider_(std::move(provider)), type_(std::move(type)) {}
  FileSystemEntity(const FileSystemEntity&) = default;
  FileSystemEntity& operator=(const FileSystemEntity&) = default;

  // teamId, ownerId, spaceId, name, createdAt, updatedAt, parentId and tags.
  void readCommonFields(const JsonReader& r);

  QString provider_;

 private:
  QString type_;
};

}  // namespace app
