#pragma once

#include "features/ask_ai/ToolCallEvent.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

namespace app {

enum class ToolStepStatus { running, completed };

QString toString(ToolStepStatus status);  // "ToolStepStatus.running"

// The Ask AI holder's record of one tool call of the answer in progress. A plain value.
struct ToolCallStep {
  QString id;
  QString toolName;
  QString description;  // display text from the tool name and arguments
  ToolStepStatus status = ToolStepStatus::running;
  QJsonObject args;
  std::optional<QJsonValue> result;

  // A search_content "query" that is not a text is a JsonReadError.
  static ToolCallStep fromEvent(const ToolCallEvent& event);
  // The given result, or the old one when none is given.
  ToolCallStep copyWithCompleted(const std::optional<QJsonValue>& newResult = std::nullopt) const;
  static QString describe(const QString& toolName, const QJsonObject& args);
  QString toString() const;

  friend bool operator==(const ToolCallStep&, const ToolCallStep&) = default;
};

}  // namespace app
