/*
 * Reads a suggestion leniently, taking each value in its text form instead of requiring a text.
 */
#include "services/models/Suggestion.h"

#include "services/models/JsonReader.h"

namespace app {

Suggestion Suggestion::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  const auto textForm = [&](const QString& key) -> std::optional<QString> {
    // Without this test a missing key would go on to textForm instead of leaving the field unset.
    if (!r.has(key)) return std::nullopt;
    return JsonReader::textForm(r.value(key));
  };
  return Suggestion{textForm(QStringLiteral("title")), textForm(QStringLiteral("prompt"))};
}

}  // namespace app
