/*
 * Converts one speaker between JSON and four plain texts, with the same keys in both directions.
 */
#include "services/models/Speaker.h"

#include "services/models/JsonReader.h"

namespace app {

Speaker Speaker::fromJson(const QJsonObject& json) {
  const JsonReader r(json);
  // Filled by position, and all four fields are QString: a changed order here or in the struct
  // would still compile and mix up, say, name and picture.
  return Speaker{r.text(QStringLiteral("name")), r.text(QStringLiteral("picture")), r.text(QStringLiteral("email")),
                 r.text(QStringLiteral("userId"))};
}

QJsonObject Speaker::toJson() const {
  return {{QStringLiteral("name"), name},
          {QStringLiteral("picture"), picture},
          {QStringLiteral("email"), email},
          {QStringLiteral("userId"), userId}};
}

}  // namespace app
