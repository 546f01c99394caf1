#pragma once

#include "features/ask_ai/StreamingChatCallbacks.h"
#include "services/EventStreamLines.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace app {

// Turns the decoded text of an Ask AI answer stream into events: "data:"
// lines carrying a tool call, the files the server chose, or a text piece
// ("chunk", else "text", else "content"). A bad line is logged and dropped;
// reading goes on. No network: the service feeds it, tests feed it directly.
// UI thread; one per answer.
class StreamingChatReader {
 public:
  // `stop`, when given, is asked before each line: once true, lines are dropped.
  explicit StreamingChatReader(const StreamingChatCallbacks& callbacks, std::function<bool()> stop = {});

  void feed(const QString& piece);
  // After the body: an unfinished last line counts only when it begins with
  // "data: " and carries a "chunk" (the service's final line has no line feed).
  void finish();

  const QString& text() const { return text_; }
  const std::optional<QStringList>& fileIds() const { return fileIds_; }
  // A text piece, a files event or a tool call was read; "[DONE]" and
  // lines that could not be read do not count.
  bool sawEvent() const { return events_ > 0; }

 private:
  void handleLine(const QString& line);
  void handleToolCall(const QJsonObject& object);
  void appendText(const QString& piece);

  const StreamingChatCallbacks& callbacks_;
  std::function<bool()> stop_;
  EventStreamLines lines_;
  QString text_;
  std::optional<QStringList> fileIds_;
  qint64 events_ = 0;
};

}  // namespace app
