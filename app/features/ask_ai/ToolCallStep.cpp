/*
 * Turns a reported tool call into the step shown for it, with a display text made from the tool's
 * name and arguments. fromEvent builds the step, running or already completed, and
 * copyWithCompleted gives a finished copy while the original stays as it was. describe tries the
 * tools whose arguments appear in the text first, then a fixed table, and last makes words of the
 * name itself.
 */
#include "features/ask_ai/ToolCallStep.h"

#include "services/models/JsonReader.h"

namespace app {

QString toString(ToolStepStatus status) {
  return status == ToolStepStatus::completed ? QStringLiteral("ToolStepStatus.completed")
                                             : QStringLiteral("ToolStepStatus.running");
}

ToolCallStep ToolCallStep::fromEvent(const ToolCallEvent& event) {
  ToolCallStep out;
  out.id = event.toolId;
  out.toolName = event.toolName;
  out.description = describe(event.toolName, event.args);
  out.status = event.status == ToolCallStatus::started ? ToolStepStatus::running : ToolStepStatus::completed;
  out.args = event.args;
  out.result = event.result;
  return out;
}

ToolCallStep ToolCallStep::copyWithCompleted(const std::optional<QJsonValue>& newResult) const {
  ToolCallStep out = *this;
  out.status = ToolStepStatus::completed;
  if (newResult) out.result = newResult;
  return out;
}

QString ToolCallStep::describe(const QString& toolName, const QJsonObject& args) {
  if (toolName == QLatin1String("search_content")) {
    const QString query = JsonReader(args).text(QStringLiteral("query"), QStringLiteral("content"));
    return QStringLiteral("Searching: \"") + query + QLatin1Char('"');
  }
  if (toolName == QLatin1String("list_recent_files")) {
    // Without a limit the brackets are dropped too; with one, its JSON value is shown in text
    // form, whatever its kind.
    if (!args.contains(QStringLiteral("limit"))) return QStringLiteral("Listing recent recordings");
    return QStringLiteral("Listing recent recordings (") + JsonReader::textForm(args.value(QStringLiteral("limit"))) +
           QLatin1Char(')');
  }
  static const QList<std::pair<QLatin1String, QLatin1String>> fixed = {
      {QLatin1String("get_file_summary"), QLatin1String("Getting file summary")},
      {QLatin1String("get_file_transcript"), QLatin1String("Getting transcript")},
      {QLatin1String("get_user_memory"), QLatin1String("Accessing your preferences")},
      {QLatin1String("rename_file"), QLatin1String("Renaming file")},
      {QLatin1String("list_folders"), QLatin1String("Listing folders")},
      {QLatin1String("list_folder_contents"), QLatin1String("Listing folder contents")},
      {QLatin1String("get_folder_info"), QLatin1String("Getting folder information")},
  };
  for (const auto& [name, text] : fixed) {
    if (toolName == name) return text;
  }
  // A tool not named above gets its name in words: send_weekly_mail becomes "Send Weekly Mail".
  QStringList words = toolName.split(QLatin1Char('_'));
  for (QString& word : words) {
    // Two underscores in a row, or an empty name, give an empty part, which has no first character
    // to change.
    if (!word.isEmpty()) word[0] = word[0].toUpper();
  }
  return words.join(QLatin1Char(' '));
}

QString ToolCallStep::toString() const {
  return QStringLiteral("ToolCallStep(id: %1, toolName: %2, status: %3)").arg(id, toolName, app::toString(status));
}

}  // namespace app
