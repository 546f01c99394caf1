#pragma once

#include "services/models/FileSystemEntity.h"

#include <QHashFunctions>
#include <QList>

namespace app {

// A library folder with its sub-folders.
class Folder : public FileSystemEntity {
 public:
  Folder() : FileSystemEntity(QStringLiteral("Folder"), QString()) {}

  QList<Folder> children;  // in the order received

  void setProvider(const QString& provider) { provider_ = provider; }

  static Folder fromJson(const QJsonObject& json);
  QJsonObject toJson() const override;

  // Same id, name and teamId.
  bool equals(const FileSystemEntity& other) const override;
  std::size_t hash() const override;
  friend bool operator==(const Folder& a, const Folder& b) { return a.equals(b); }
};

inline std::size_t qHash(const Folder& folder, std::size_t seed = 0) noexcept { return folder.hash() ^ seed; }

}  // namespace app
