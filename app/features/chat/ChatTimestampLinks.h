#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace app {

// How the recording chat reads times: the links an answer's Markdown gets,
// what a tapped link means, and where a question's times become controls.
// Pure functions.
namespace ChatTimestampLinks {

// Screenshot markers (and one following line break) go; citation links
// "id@seconds", time-stamp links and bare times become "[ ↗ ](target)".
QString processTimestampLinks(const QString& answer);

// A target with "@", or one that is a time on its own ("->…", "m:ss",
// "h:mm:ss", "45s", "45").
bool isTimestampLink(const QString& target);

// The seconds a tap on `target` seeks to, or none (0, unreadable, or a
// citation of another recording than `openRecordingId`).
std::optional<qint64> tapSeconds(const QString& target, const QString& openRecordingId);

// One piece of a question line: plain text or a time control.
struct QuestionPart {
  enum class Kind { text, timestamp, marker };
  Kind kind = Kind::text;
  QString text;  // what is shown
  int spaceBefore = 0;  // points
  int spaceAfter = 0;

  friend bool operator==(const QuestionPart&, const QuestionPart&) = default;
};

// A question's text, trailing white space removed, as lines of parts.
QList<QList<QuestionPart>> questionLines(const QString& question);

}  // namespace ChatTimestampLinks
}  // namespace app
