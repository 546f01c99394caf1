/*
 * Reads a reported tool call from JSON into a plain value and writes it back under the same keys.
 * The text and object fields go through JsonReader, which checks their kind, while status and
 * result are taken from the raw object. The status words toJson writes are the ones fromJson tells
 * apart.
 */
#include "features/ask_ai/ToolCallEvent.h"

#include "services/models/JsonReader.h"
#include "utils/Clock.h"

namespace app {

QString toString(ToolCallStatus status) {
  return status == ToolCallStatus::completed ? QStringLiteral("ToolCallStatus.completed")
                                             : QStringLiteral("ToolCallStatus.started");
}

ToolCallEvent ToolCallEvent::fromJson(const QJsonObject& json) {
  const JsonReader reader(json);
  ToolCallEvent out;
  out.type = reader.text(QStringLiteral("type"), out.type);
  out.toolName = reader.text(QStringLiteral("toolName"), out.toolName);
  out.toolId = reader.optionalText(QStringLiteral("toolId"))
                   .value_or(QString::number(Clock::current().now().toMSecsSinceEpoch()));
  out.args = reader.object(QStringLiteral("args"));
  // Not read through the reader: a number, a null or an unknown word here counts as started and
  // raises nothing.
  const QJsonValue status = json.value(QStringLiteral("status"));
  out.status = status.isString() && status.toString() == QLatin1String("completed") ? ToolCallStatus::completed
                                                                                      : ToolCallStatus::started;
  if (reader.has(QStringLiteral("result"))) out.result = json.value(QStringLiteral("result"));
  return out;
}

QJsonObject ToolCallEvent::toJson() const {
  QJsonObject json{{QStringLiteral("type"), type},
                   {QStringLiteral("toolName"), toolName},
                   {QStringLiteral("toolId"), toolId},
                   {QStringLiteral("args"), args},
                   {QStringLiteral("status"), status == ToolCallStatus::completed ? QStringLiteral("completed")
                                                                                  : QStringLiteral("started")}};
  // Left out rather than written as null, so a call without a result can be told from one whose
  // result is null.
  if (result) json.insert(QStringLiteral("result"), *result);
  return json;
}

QString ToolCallEvent::toString() const {
  return QStringLiteral("ToolCallEvent(toolName: %1, toolId: %2, status: %3)").arg(toolName, toolId, app::toString(status));
}

}  // namespace app
