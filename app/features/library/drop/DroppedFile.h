#pragma once

#include <QString>

#include <optional>

namespace app {

// One accepted file of a drop.
struct DroppedFile {
  QString path;
  QString name;  // after the last "/", extension included
  bool isVideo = false;

  // The name after the last "/" (the whole path without one).
  static QString nameOf(const QString& path);
  // After the last "." of the name, lower-cased; empty without one or when it ends with ".".
  static QString extensionOf(const QString& name);
  // True for the nine video extensions, false for the ten audio ones, none otherwise.
  static std::optional<bool> isVideoExtension(const QString& extension);

  friend bool operator==(const DroppedFile&, const DroppedFile&) = default;
};

}  // namespace app
