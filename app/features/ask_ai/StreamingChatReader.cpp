/*
 * Splits the incoming text into lines, parses the payload of each data line and passes on what it
 * finds as callbacks, while collecting the answer text and the chosen files for the caller to
 * fetch at the end. Pieces may end anywhere in a line, since the line splitter holds the
 * unfinished rest between calls. Call feed for each piece in order, then finish once after the
 * last. Exceptions from parsing and from the callbacks of a line are caught and logged here.
 */
#include "features/ask_ai/StreamingChatReader.h"

#include "services/models/JsonReader.h"
#include "utils/Logger.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <stdexcept>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("StreamingChatService"));
  return instance;
}

// Throws for broken JSON and for a valid value that is no object, such as a list; the callers
// catch it and drop the line.
QJsonObject parseObject(const QString& payload) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(payload.toUtf8(), &error);
  if (error.error != QJsonParseError::NoError) throw std::runtime_error(error.errorString().toStdString());
  if (!document.isObject()) throw std::runtime_error("not a JSON object");
  return document.object();
}

}  // namespace

// The callbacks are held by reference and must outlive the reader.
StreamingChatReader::StreamingChatReader(const StreamingChatCallbacks& callbacks, std::function<bool()> stop)
    : callbacks_(callbacks), stop_(std::move(stop)) {}

void StreamingChatReader::feed(const QString& piece) {
  for (const QString& line : lines_.feed(piece)) {
    // Asked per line, not per piece: a callback for one line may cancel, and the lines after it in
    // the same piece must then stay silent.
    if (stop_ && stop_()) return;
    handleLine(line);
  }
}

void StreamingChatReader::handleLine(const QString& line) {
  const std::optional<QString> payload = EventStreamLines::dataPayload(line);
  if (!payload) return;
  // The service's own end payload: nothing to read in it.
  if (*payload == QLatin1String("[DONE]")) return;
  try {
    const QJsonObject object = parseObject(*payload);
    const QString type = object.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("tool_call")) {
      handleToolCall(object);
      return;
    }
    // A files event without "fileIds" is not handled here and falls through to the text keys
    // below.
    if (type == QLatin1String("files") && object.contains(QStringLiteral("fileIds"))) {
      if (!object.value(QStringLiteral("fileIds")).isArray()) throw std::runtime_error("fileIds is not a list");
      const QStringList ids = JsonReader(object).list<QString>(QStringLiteral("fileIds"), &JsonReader::asText);
      logger().info(QStringLiteral("📁 Received auto-selected files: [%1]").arg(ids.join(QStringLiteral(", "))));
      // Stored and counted before the callback, so both hold even if the callback throws.
      fileIds_ = ids;
      ++events_;
      if (callbacks_.onFilesSelected) callbacks_.onFilesSelected(ids);
      return;
    }
    // The first key present decides, even with a bad value: {"chunk":5,"text":"a"} is dropped as
    // unreadable, and "text" is not tried. A payload with none of the keys is skipped without a
    // log line.
    for (const char* key : {"chunk", "text", "content"}) {
      const QString name = QString::fromLatin1(key);
      if (!object.contains(name)) continue;
      appendText(JsonReader(object).requiredText(name));
      return;
    }
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("⚠️ Failed to parse SSE data: %1, error: %2").arg(*payload, QString::fromUtf8(e.what())));
  }
}

void StreamingChatReader::handleToolCall(const QJsonObject& object) {
  try {
    const ToolCallEvent event = ToolCallEvent::fromJson(object);
    logger().info(QStringLiteral("🔧 Received tool call: %1 (%2)").arg(event.toolName, toString(event.status)));
    if (event.status == ToolCallStatus::completed) {
      logger().fine(event.result ? QStringLiteral("Tool result present: %1").arg(JsonReader::typeName(*event.result))
                                 : QStringLiteral("Tool result absent"));
    }
    // Counted once the event has been read, so an exception from onToolCall does not undo it.
    ++events_;
    if (callbacks_.onToolCall) callbacks_.onToolCall(event);
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("⚠️ Failed to parse tool call event: ") + QString::fromUtf8(e.what()));
  }
}

void StreamingChatReader::appendText(const QString& piece) {
  ++events_;
  text_ += piece;
  // Passes the whole text so far: the pieces "Hel" and "lo" report "Hel", then "Hello".
  if (callbacks_.onChunk) callbacks_.onChunk(text_);
}

void StreamingChatReader::finish() {
  const QString& rest = lines_.rest();
  if (!rest.startsWith(QLatin1String("data: "))) return;
  try {
    // Cuts off the six characters of "data: " checked above.
    const QJsonObject object = parseObject(rest.mid(6).trimmed());
    const QJsonValue chunk = object.value(QStringLiteral("chunk"));
    if (chunk.isUndefined()) return;
    if (!chunk.isString()) throw std::runtime_error("chunk is not a text");
    appendText(chunk.toString());
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("⚠️ Failed to parse remaining buffer: ") + QString::fromUtf8(e.what()));
  }
}

}  // namespace app
