/*
 * Cuts streamed text into lines, whatever the piece boundaries, and extracts the payload of
 * "data:" lines.
 */
#include "services/EventStreamLines.h"

namespace app {

QStringList EventStreamLines::feed(const QString& piece) {
  QStringList lines;
  qsizetype from = 0;
  qsizetype at = piece.indexOf(QLatin1Char('\n'));
  if (at < 0) {
    rest_ += piece;
    return lines;
  }
  // Only the first line can continue earlier text: "da" and then "ta: x\ny" gives "data: x" and
  // leaves "y" in rest_.
  rest_ += QStringView(piece).left(at);
  lines.append(std::move(rest_));
  rest_.clear();
  from = at + 1;
  while ((at = piece.indexOf(QLatin1Char('\n'), from)) >= 0) {
    lines.append(piece.mid(from, at - from));
    from = at + 1;
  }
  rest_ = piece.mid(from);
  return lines;
}

std::optional<QString> EventStreamLines::dataPayload(const QString& line) {
  static const QLatin1String bare("data:");
  static const QLatin1String spaced("data: ");
  if (!line.startsWith(bare)) return std::nullopt;
  // The space after the colon is optional; "data:hi" and "data: hi" both give "hi".
  const qsizetype prefix = line.startsWith(spaced) ? spaced.size() : bare.size();
  if (line.size() <= prefix) return std::nullopt;
  QString payload = line.mid(prefix).trimmed();
  if (payload.isEmpty()) return std::nullopt;
  return payload;
}

}  // namespace app
