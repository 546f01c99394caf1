#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace app {

// The processing jobs of an open recording, each its status as the service reports it.
struct Jobs {
  std::optional<QString> transcribe;
  std::optional<QString> postProcess;
  std::optional<QString> chat;
  std::optional<QString> summary;
  std::optional<QString> chapters;

  // Each job an object (or absent) whose "status" text becomes the field.
  static Jobs fromJson(const QJsonObject& json);
  friend bool operator==(const Jobs&, const Jobs&) = default;
};

}  // namespace app
