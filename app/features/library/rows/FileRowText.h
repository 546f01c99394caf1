#pragma once

#include "services/models/File.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QString>

#include <optional>

namespace app {

// What a file row writes: title, duration, date and the delete prompt.
struct FileRowText {
  static constexpr int kDeleteNameLength = 32;

  // The name, or "Untitled" when it is empty.
  static QString title(const File& file);
  // `text` as it fits in `width`: a default recording name that is too long
  // drops its year, then its word, so the minute that tells recordings apart
  // stays; any other text is cut at the right with an ellipsis.
  static QString fitted(const QString& text, const QFontMetrics& metrics, int width);
  // "0:00" when absent or 0; else "1h 2m", "2m 5s" or "42s" (fractions dropped).
  static QString duration(std::optional<double> seconds);
  // By whole 24-hour periods elapsed, not calendar days: "Today",
  // "Yesterday", "<d> days ago" up to 6, then "MMM d"; empty when unreadable.
  static QString date(const QDateTime& createdAt, const QDateTime& now);
  // The file's own name (never "Untitled") quoted, cut at 32.
  static QString deletePrompt(const QString& name);
  // The first `length` characters and "..." when longer.
  static QString cut(const QString& text, int length);
  // A present stream list whose every entry is audio (empty counts).
  static bool isAudioOnly(const File& file);
};

}  // namespace app
