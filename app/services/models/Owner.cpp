/*
 * Reads and writes an owner under the same two keys; both fields are text, so swapped initialisers
 * would still compile.
 */
#include "services/models/Owner.h"

#include "services/models/JsonReader.h"

namespace app {

Owner Owner::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  return Owner{r.text(QStringLiteral("name")), r.text(QStringLiteral("picture"))};
}

QJsonObject Owner::toJson() const { return {{QStringLiteral("name"), name}, {QStringLiteral("picture"), picture}}; }

}  // namespace app
