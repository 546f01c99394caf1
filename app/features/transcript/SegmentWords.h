#pragma once

#include "services/models/CompactSegment.h"
#include "services/models/Word.h"

#include <QList>
#include <QString>

namespace app {

// The words a transcript row follows while it is active. Holds the
// recording's word timings sorted by start once, so a row finds its words by
// binary search instead of filtering the whole recording on every position.
class SegmentWords {
 public:
  // How far ahead of its start the first word already counts as current.
  static constexpr double kLeadSeconds = 0.05;

  SegmentWords() = default;
  explicit SegmentWords(QList<Word> recordingWords);

  // The recorded words that start in [previousSegmentEnd, endTime) of the
  // segment, by start; a translated row, or one without recorded words,
  // gets words simulated from its text.
  QList<Word> forSegment(const CompactSegment& segment, qint64 previousSegmentEndMs, bool translated) const;
  bool isEmpty() const { return sorted_.isEmpty(); }

  // The text's words spread evenly over the segment; none for an empty text
  // or a segment without duration.
  static QList<Word> simulate(const CompactSegment& segment);
  // The word with the greatest start <= p (the first of equal starts); the
  // first word when p is less than the lead before it; else -1. `words` by start.
  static int currentWordIndex(const QList<Word>& words, double positionSeconds);
  // A word that takes no space before it.
  static bool isPunctuation(QStringView word);

 private:
  QList<Word> sorted_;
};

}  // namespace app
