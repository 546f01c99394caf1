#pragma once

#include <QJsonObject>
#include <QString>

namespace app {

// Who recorded a file, as the library rows show it.
struct Owner {
  QString name;
  QString picture;  // an image URL

  static Owner fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  friend bool operator==(const Owner&, const Owner&) = default;
};

}  // namespace app
