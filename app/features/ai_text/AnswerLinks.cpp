/*
 * Finds time-stamp and citation links in Markdown, turns their targets into seconds, and rewrites
 * their labels to an arrow. GrowingPass applies such a rewrite to a streamed text without redoing
 * the finished part: run() checks what still holds, cutOf() finds how far the new text can be
 * settled, and the open tail is passed again on each run. Its settled sizes for source and output
 * always move together.
 */
#include "features/ai_text/AnswerLinks.h"

#include <QStringList>

#include <algorithm>

#include <optional>

namespace app::AnswerLinks {
namespace {

// A decimal whole number, all digits, with an optional sign as a number parser reads it.
std::optional<qint64> wholeNumber(const QString& text) {
  bool ok = false;
  const qint64 value = text.toLongLong(&ok, 10);
  if (!ok) return std::nullopt;
  return value;
}

}  // namespace

// Compiled once, on first use. Group 1 is the whole target, which rewriteAnswerLinks() copies into
// the new link: "[Intro](1:05)" captures "1:05".
const QRegularExpression& timestampLinkPattern() {
  static const QRegularExpression pattern(
      QStringLiteral(R"(\[(?!SCREENSHOT)[^\]]*\]\((->.*?|(\d+:)?(\d+):(\d+)|\d+s|\d+)\))"));
  return pattern;
}

// Holds the same target alternatives as timestampLinkPattern(), anchored at both ends; a form
// added to one must be added to the other.
const QRegularExpression& timestampTargetPattern() {
  static const QRegularExpression pattern(QStringLiteral(R"(^(->.*?|(\d+:)?(\d+):(\d+)|\d+s|\d+)$)"));
  return pattern;
}

const QRegularExpression& citationLinkPattern() {
  static const QRegularExpression pattern(QStringLiteral(
      R"(\[[^\]]*\]\(([0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}@[^)]+)\))"));
  return pattern;
}

bool isTimestampTarget(const QString& target) { return timestampTargetPattern().match(target).hasMatch(); }

qint64 timestampSeconds(const QString& target) {
  if (target.endsWith(u's')) return wholeNumber(target.chopped(1)).value_or(0);
  if (target.contains(u':')) {
    const QStringList parts = target.split(u':');
    const auto part = [&](int i) { return wholeNumber(parts[i]).value_or(0); };
    // "1:02:03" gives 3600 + 120 + 3 = 3723. Parts have no upper limit, so "90:00" is 5400. With
    // four or more parts the text falls through to the last line and gives 0.
    if (parts.size() == 3) return part(0) * 3600 + part(1) * 60 + part(2);
    if (parts.size() == 2) return part(0) * 60 + part(1);
  }
  return wholeNumber(target).value_or(0);
}

QString replaceEach(const QString& text, const QRegularExpression& pattern,
                    const std::function<QString(const QRegularExpressionMatch&)>& replacement) {
  auto it = pattern.globalMatch(text);
  // A text with no match is given back shared, not copied.
  if (!it.hasNext()) return text;
  QString out;
  out.reserve(text.size());
  // `last` is the end of the previous match in the input, so replacements of any length do not
  // shift the positions, and replaced text is not searched again.
  qsizetype last = 0;
  while (it.hasNext()) {
    const QRegularExpressionMatch m = it.next();
    out += QStringView(text).mid(last, m.capturedStart() - last);
    out += replacement(m);
    last = m.capturedEnd();
  }
  out += QStringView(text).mid(last);
  return out;
}

QString rewriteAnswerLinks(const QString& markdown) {
  // Both link forms hold "](": a text without it is not searched.
  if (!markdown.contains(QLatin1String("]("))) return markdown;
  const auto arrow = [](const QRegularExpressionMatch& m) { return QStringLiteral("[ \u2197 ](") + m.captured(1) + u')'; };
  return replaceEach(replaceEach(markdown, timestampLinkPattern(), arrow), citationLinkPattern(), arrow);
}

}  // namespace app::AnswerLinks

namespace app {

// Keeps only the latest position of each bracket, not a stack. In "a [b](1:05)\nc [d" the line end
// at 11 has all pairs closed, so the result is 12 and "c [d" stays open.
qsizetype GrowingPass::cutOf(QStringView text, bool plainLineStart) {
  // The last position of each opener and closer so far (-1: none).
  qsizetype square = -1, squareClose = -1, round = -1, roundClose = -1, angle = -1, angleClose = -1;
  // Quotes count inside a tag only (an attribute's value): after a "<".
  int quotes = 0;
  const auto closed = [](qsizetype open, qsizetype close) { return open < 0 || open < close; };
  qsizetype cut = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    switch (text[i].unicode()) {
      case u'[': square = i; break;
      case u']': squareClose = i; break;
      case u'(': round = i; break;
      case u')': roundClose = i; break;
      case u'<': angle = i; break;
      case u'>': angleClose = i; break;
      case u'"': quotes += angle >= 0 ? 1 : 0; break;
      case u'\n':
        // At the end of the text the next line is still unknown, so no cut is made there yet.
        if (plainLineStart && (i + 1 == text.size() || text[i + 1].isSpace() || text[i + 1] == u'[')) break;
        if (closed(square, squareClose) && closed(round, roundClose) && closed(angle, angleClose) && quotes % 2 == 0) {
          cut = i + 1;
        }
        break;
      default: break;
    }
  }
  return cut;
}

// The cuts are in ascending order. With cuts at 12, 30 and 55, a change at 40 drops 55 and leaves
// 30 as the settled size.
void GrowingPass::rewind(qsizetype source) {
  const auto after = std::upper_bound(cuts_.begin(), cuts_.end(), source,
                                      [](qsizetype at, const Cut& cut) { return at < cut.source; });
  cuts_.erase(after, cuts_.end());
  settledSize_ = cuts_.empty() ? 0 : cuts_.back().source;
  settledOutput_ = cuts_.empty() ? 0 : cuts_.back().output;
}

const QString& GrowingPass::run(const QString& text, qsizetype kept) {
  if (vouched_) {
    // What the caller vouches for stays; beyond it the text may differ.
    if (kept < settledSize_) rewind(std::max<qsizetype>(0, std::min(kept, text.size())));
  } else {
    // Only what the caller does not vouch for is compared.
    const qsizetype from = std::clamp<qsizetype>(kept, 0, settledSize_);
    if (text.size() < settledSize_ ||
        QStringView(text).mid(from, settledSize_ - from) != QStringView(settledSource_).mid(from)) {
      settledSource_.clear();
      settledSize_ = 0;
      settledOutput_ = 0;
    }
  }
  // Taken before a new cut is added: output beyond this point came from the open tail and may now
  // differ.
  keptOutput_ = settledOutput_;
  output_.truncate(settledOutput_);
  const QStringView rest = QStringView(text).mid(settledSize_);
  const qsizetype cut = cutOf(rest, plainLineStart_);
  if (cut > 0) {
    // Head and tail can be passed separately because no link form spans the cut.
    output_ += pass_(rest.left(cut).toString());
    settledOutput_ = output_.size();
    if (!vouched_) settledSource_ += rest.left(cut);
    settledSize_ += cut;
    if (vouched_) cuts_.push_back({settledSize_, settledOutput_});
  }
  output_ += pass_(text.mid(settledSize_));
  return output_;
}

}  // namespace app
