#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace app {

enum class ToolCallStatus { started, completed };

QString toString(ToolCallStatus status);  // "ToolCallStatus.started"

// One tool call the server reports while it answers. A plain value.
struct ToolCallEvent {
  QString type = QStringLiteral("tool_call");
  QString toolName = QStringLiteral("unknown");
  QString toolId;
  QJsonObject args;
  ToolCallStatus status = ToolCallStatus::started;
  std::optional<QJsonValue> result;

  // "type", "toolName" and "toolId" must be texts and "args" an object when
  // present (a JsonReadError otherwise). Without "toolId" the id is the app
  // clock's time in milliseconds; only "completed" reads as completed.
  static ToolCallEvent fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  QString toString() const;

  friend bool operator==(const ToolCallEvent&, const ToolCallEvent&) = default;
};

}  // namespace app
