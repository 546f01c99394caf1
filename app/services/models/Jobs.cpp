/*
 * Reads five job statuses through one lambda, so a job that is absent or null, or has no status,
 * ends as an empty optional.
 */
#include "services/models/Jobs.h"

#include "services/models/JsonReader.h"

namespace app {

Jobs Jobs::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  const auto status = [&](const QString& job) -> std::optional<QString> {
    const auto entry = r.optionalObject(job);
    if (!entry) return std::nullopt;
    // A numeric status under "chat" fails with the path "chat.status".
    return JsonReader::within(job, [&] { return JsonReader(*entry).optionalText(QStringLiteral("status")); });
  };
  return Jobs{status(QStringLiteral("transcribe")), status(QStringLiteral("postProcess")),
              status(QStringLiteral("chat")), status(QStringLiteral("summary")), status(QStringLiteral("chapters"))};
}

}  // namespace app
