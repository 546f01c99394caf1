#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// Cuts the decoded text of an event stream into lines as it arrives: each
// piece is appended, every complete line (up to a line feed, without it) is
// handed back in order, and the unfinished rest waits for the next piece. A
// carriage return before the line feed stays on the line; dataPayload trims
// it. Memory: the rest is one line, bounded by the caller's byte cap on the
// stream. Not thread-safe; one per stream.
class EventStreamLines {
 public:
  // The complete lines that `piece` finishes.
  QStringList feed(const QString& piece);
  // The unfinished last line (possibly empty).
  const QString& rest() const { return rest_; }

  // The payload of a "data:" line ("data: " with one blank, or "data:"),
  // trimmed at both ends; nothing for other lines, a bare prefix or a
  // payload of white space.
  static std::optional<QString> dataPayload(const QString& line);

 private:
  QString rest_;  // never holds a line feed, so only new pieces are searched
};

}  // namespace app
