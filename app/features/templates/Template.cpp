/*
 * Converts a template to and from its JSON record; fromJson rejects a record without its required
 * texts and fills in defaults for the optional fields.
 */
#include "features/templates/Template.h"

#include "services/models/JsonReader.h"

#include <QJsonArray>

namespace app {

Template Template::fromJson(const QJsonObject& json) {
  const JsonReader reader(json);
  Template out;
  out.id = reader.requiredText(QStringLiteral("id"));
  out.title = reader.requiredText(QStringLiteral("title"));
  out.description = reader.text(QStringLiteral("description"));
  out.featured = reader.boolean(QStringLiteral("featured"), false);
  // Checked before reading, so a null or another type leaves intents unset.
  if (json.value(QStringLiteral("intents")).isArray()) out.intents = reader.optionalTextFormList(QStringLiteral("intents"));
  out.prompt = reader.requiredText(QStringLiteral("prompt"));
  out.systemPrompt = reader.optionalText(QStringLiteral("systemPrompt"));
  // Defaults to true here, although a Template built in code starts with false.
  out.isCustom = reader.boolean(QStringLiteral("isCustom"), true);
  return out;
}

QJsonObject Template::toJson() const {
  // QJsonObject keeps its keys sorted, so the field order is the reader's to keep.
  QJsonObject json;
  json.insert(QStringLiteral("id"), id);
  json.insert(QStringLiteral("title"), title);
  json.insert(QStringLiteral("description"), description);
  json.insert(QStringLiteral("featured"), featured);
  // An unset list is written as null, which keeps the key present; fromJson reads that null back
  // as unset. An empty list stays an empty list.
  json.insert(QStringLiteral("intents"), intents ? QJsonValue(QJsonArray::fromStringList(*intents)) : QJsonValue());
  json.insert(QStringLiteral("prompt"), prompt);
  json.insert(QStringLiteral("systemPrompt"), systemPrompt ? QJsonValue(*systemPrompt) : QJsonValue());
  json.insert(QStringLiteral("isCustom"), isCustom);
  return json;
}

}  // namespace app
