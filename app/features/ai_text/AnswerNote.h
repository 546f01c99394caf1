#pragma once

#include <QString>

namespace app {

// What an answer that failed says under its text, in every view of an answer.
struct AnswerNote {
  static QString cutText() { return QStringLiteral("This answer was cut off before it ended."); }
  static QString noAnswerText() { return QStringLiteral("No answer arrived."); }

  // An empty answer: what went wrong, or that none came; a cut one: that it
  // is not whole, then why; a whole one: nothing.
  static QString text(const QString& content, bool cut, const QString& failure) {
    if (content.isEmpty()) return failure.isEmpty() ? noAnswerText() : failure;
    if (!cut) return {};
    return failure.isEmpty() ? cutText() : cutText() + u'\n' + failure;
  }
};

}  // namespace app
