/*
 * Rewrites the times in an answer as arrow links, turns a tapped target into seconds, and cuts a
 * question into text and time controls. The answer side is a chain of pattern replacements whose
 * order matters, as a later pass sees the output of the earlier ones. The question side gathers
 * the matches of two patterns, sorts them by position and drops those that overlap.
 */
#include "features/chat/ChatTimestampLinks.h"

#include "features/ai_text/AnswerLinks.h"

#include <QRegularExpression>
#include <QStringList>

#include <algorithm>

namespace app::ChatTimestampLinks {
namespace {

// The link target is the first capture group, so a pattern replaced with this text must capture
// its target there.
const QString kArrowLink = QStringLiteral("[ \u2197 ](\\1)");

// Text that is no number, or one too large for 64 bits, counts as 0.
qint64 wholeOrZero(const QString& text) {
  bool ok = false;
  const qint64 value = text.toLongLong(&ok, 10);
  return ok ? value : 0;
}

}  // namespace

QString processTimestampLinks(const QString& answer) {
  static const QRegularExpression screenshot(QStringLiteral(R"(\[SCREENSHOT\]\(\d+\)\n?)"));
  static const QRegularExpression citation(QStringLiteral(R"(\[[^\]]*\]\(([0-9a-fA-F-]+@\d+)\))"));
  // A bare time not right after "[" or "(" nor before "]", ")" or "@". The
  // digit and colon guards keep the tail of "[12:34" or "(1:02:03" from
  // matching on its own. The look-behind needs PCRE2, as QRegularExpression is.
  static const QRegularExpression bareTime(QStringLiteral(R"((?<![\[(\d:])((?:\d{1,2}:)?\d{1,2}:\d{2})(?![\])@\d]))"));
  QString text = answer;
  text.remove(screenshot);
  text.replace(citation, kArrowLink);
  text.replace(AnswerLinks::timestampLinkPattern(), kArrowLink);
  // Bare times come last: the links made above hold their targets between "(" and ")", which this
  // pattern's guards skip. "at 12:34" becomes "at [ ↗ ](12:34)".
  text.replace(bareTime, kArrowLink);
  return text;
}

bool isTimestampLink(const QString& target) {
  static const QRegularExpression time(QStringLiteral(R"(^(->.*?|(\d{1,2}:)?\d{1,2}:\d{2}|\d+s|\d+)$)"));
  return target.contains(u'@') || time.match(target).hasMatch();
}

std::optional<qint64> tapSeconds(const QString& target, const QString& openRecordingId) {
  QString time = target;
  if (time.contains(u'@')) {
    const QStringList parts = time.split(u'@');
    if (parts.size() == 2) {
      // A citation of another recording must not move this one's player.
      if (parts[0] != openRecordingId) return std::nullopt;
      time = parts[1];
    }
  }
  // "->1:05" is cut to "1:05" and gives 65 seconds; "1:02:03" gives 3600 + 120 + 3 = 3723.
  if (time.startsWith(QLatin1String("->"))) time = time.mid(2);
  qint64 seconds = 0;
  if (time.contains(u':')) {
    const QStringList parts = time.split(u':');
    if (parts.size() == 2) seconds = wholeOrZero(parts[0]) * 60 + wholeOrZero(parts[1]);
    if (parts.size() == 3) seconds = wholeOrZero(parts[0]) * 3600 + wholeOrZero(parts[1]) * 60 + wholeOrZero(parts[2]);
  } else {
    if (time.endsWith(u's')) time.remove(u's');
    seconds = wholeOrZero(time);
  }
  // Zero stands for both the very start and unreadable text, and neither makes the player seek.
  if (seconds <= 0) return std::nullopt;
  return seconds;
}

QList<QList<QuestionPart>> questionLines(const QString& question) {
  // Brackets and white space around a time belong to the match, so the control shows them instead
  // of leaving them in the neighbouring text.
  static const QRegularExpression time(QStringLiteral(R"([[(]?\s*(?:(?:\d+:)?\d{2}|\d):\d{2}\s*[)\]]?)"));
  static const QRegularExpression marker(QStringLiteral(R"(\{\{TIMESTAMP:([^}]+)\}\})"));
  struct Match {
    qsizetype start = 0;
    qsizetype end = 0;
    QuestionPart::Kind kind;
    QString shown;
  };

  // An empty question still yields one line, with no parts in it.
  QString text = question;
  while (!text.isEmpty() && text.back().isSpace()) text.chop(1);
  QList<QList<QuestionPart>> lines;
  for (const QString& line : text.split(u'\n')) {
    QList<Match> matches;
    for (auto it = time.globalMatch(line); it.hasNext();) {
      const auto m = it.next();
      matches.append({m.capturedStart(), m.capturedEnd(), QuestionPart::Kind::timestamp, m.captured(0)});
    }
    for (auto it = marker.globalMatch(line); it.hasNext();) {
      const auto m = it.next();
      matches.append({m.capturedStart(), m.capturedEnd(), QuestionPart::Kind::marker, m.captured(1)});
    }
    // A marker holds a time of its own; at one start the marker, the longer match, wins.
    std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
      return a.start != b.start ? a.start < b.start : a.end > b.end;
    });
    QList<QuestionPart> parts;
    // `last` is where the text already turned into parts ends. In "{{TIMESTAMP:1:05}}" the marker
    // covers 0 to 18, so the time found at 12 starts before `last` and is skipped.
    qsizetype last = 0;
    for (const Match& m : matches) {
      if (m.start < last) continue;  // inside the previous match
      if (m.start > last) parts.append({QuestionPart::Kind::text, line.mid(last, m.start - last), 0, 0});
      QuestionPart control{m.kind, m.shown, 2, 2};
      if (m.kind == QuestionPart::Kind::timestamp) {
        const bool lineStart = line.left(m.start).trimmed().isEmpty();
        control.spaceBefore = lineStart ? 0 : 4;
        control.spaceAfter = 4;
      }
      parts.append(control);
      last = m.end;
    }
    if (last < line.size()) parts.append({QuestionPart::Kind::text, line.mid(last), 0, 0});
    lines.append(parts);
  }
  return lines;
}

}  // namespace app::ChatTimestampLinks
