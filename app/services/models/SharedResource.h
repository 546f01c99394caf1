#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace app {

// The shared recording as a shared-with-me bookmark describes it.
struct SharedResource {
  QString id;
  QString teamId;
  QString name;
  std::optional<QString> thumbProviderKey;
  std::optional<QString> thumbUrl;
  std::optional<QString> provider;

  static SharedResource fromJson(const QJsonObject& json);
  friend bool operator==(const SharedResource&, const SharedResource&) = default;
};

}  // namespace app
