#pragma once

#include <QHashFunctions>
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

inline std::size_t qHash(const Jobs& j, std::size_t seed = 0) noexcept {
  return qHashMulti(seed, j.transcribe.value_or(QString()), j.postProcess.value_or(QString()), j.chat.value_or(QString()),
                    j.summary.value_or(QString()), j.chapters.value_or(QString()), j.transcribe.has_value(),
                    j.postProcess.has_value(), j.chat.has_value(), j.summary.has_value(), j.chapters.has_value());
}

}  // namespace app
