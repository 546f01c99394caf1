/*
 * Picks the timed words a row follows and finds the one that belongs to a position in seconds.
 * forSegment cuts them out of the recording's list; for a translation, or when the cut is empty,
 * simulate spreads the segment's text evenly over its time. The binary searches need ascending
 * start times, which the constructor ensures and simulate produces.
 */
#include "features/transcript/SegmentWords.h"

#include <QRegularExpression>

#include <algorithm>

namespace app {
namespace {

bool startsBefore(const Word& a, const Word& b) { return a.start < b.start; }

}  // namespace

SegmentWords::SegmentWords(QList<Word> recordingWords) : sorted_(std::move(recordingWords)) {
  // The service sends them sorted; only an unsorted list pays for the sort.
  if (!std::is_sorted(sorted_.cbegin(), sorted_.cend(), startsBefore)) {
    // Stable, so words with the same start keep their given order.
    std::stable_sort(sorted_.begin(), sorted_.end(), startsBefore);
  }
}

QList<Word> SegmentWords::forSegment(const CompactSegment& segment, qint64 previousSegmentEndMs,
                                     bool translated) const {
  if (!translated) {
    // The window opens at the previous segment's end, so words in the gap between segments join
    // this row. Ends of 2000 and 5000 ms take starts from 2.0 up to, but not including, 5.0.
    const double from = double(previousSegmentEndMs) / 1000.0;
    const double to = double(segment.endTime) / 1000.0;
    auto first = std::lower_bound(sorted_.cbegin(), sorted_.cend(), from,
                                  [](const Word& w, double t) { return w.start < t; });
    auto last = std::lower_bound(first, sorted_.cend(), to, [](const Word& w, double t) { return w.start < t; });
    if (first < last) return QList<Word>(first, last);
  }
  return simulate(segment);
}

QList<Word> SegmentWords::simulate(const CompactSegment& segment) {
  static const QRegularExpression spaces(QStringLiteral("\\s+"));
  QStringList pieces = segment.text.trimmed().split(spaces, Qt::SkipEmptyParts);
  for (QString& p : pieces) p = p.trimmed();
  pieces.removeAll(QString());
  const double start = double(segment.startTime) / 1000.0;
  const double end = double(segment.endTime) / 1000.0;
  const double duration = end - start;
  const qsizetype n = pieces.size();
  QList<Word> words;
  // No text or no positive duration gives no words.
  if (n == 0 || duration <= 0) return words;
  words.reserve(n);
  for (qsizetype i = 0; i < n; ++i) {
    Word w;
    w.word = pieces[i];
    // Four words over 10 to 12 s start at 10, 10.5, 11 and 11.5; the last one ends exactly at the
    // segment's end, free of rounding.
    w.start = start + double(i) * duration / double(n);
    w.end = i == n - 1 ? end : start + double(i + 1) * duration / double(n);
    words.append(std::move(w));
  }
  return words;
}

int SegmentWords::currentWordIndex(const QList<Word>& words, double p) {
  if (words.isEmpty()) return -1;
  auto after = std::upper_bound(words.cbegin(), words.cend(), p, [](double t, const Word& w) { return t < w.start; });
  // Just before the first word, within kLeadSeconds, that word already counts as current.
  if (after == words.cbegin()) return words.front().start - p < kLeadSeconds ? 0 : -1;
  // A word stays current until the next one starts, even past its own end. Among words sharing a
  // start, the first is taken.
  auto current = std::prev(after);
  const double start = current->start;
  while (current != words.cbegin() && std::prev(current)->start == start) --current;
  return int(current - words.cbegin());
}

bool SegmentWords::isPunctuation(QStringView word) {
  static const QStringList marks{QStringLiteral(","), QStringLiteral("."), QStringLiteral("!"), QStringLiteral("?"),
                                 QStringLiteral(":"), QStringLiteral(";"), QStringLiteral(")"), QStringLiteral("]"),
                                 QStringLiteral("}"), QStringLiteral("\""), QStringLiteral("'")};
  // Only a single closing mark counts; "..." or an opening bracket keeps its space.
  return word.size() == 1 && marks.contains(word.toString());
}

}  // namespace app
