/*
 * Turns a word list into slices, which are then searched by playback position: first for the
 * slice, then for the word inside it. Times are in seconds, and nothing here sorts, so the words
 * must arrive in time order.
 */
#include "features/player/CaptionSlicer.h"

#include <QStringList>

namespace app {

CaptionSlice CaptionSlice::of(QList<Word> words) {
  CaptionSlice slice;
  QStringList texts;
  for (const Word& w : words) texts << w.word;
  slice.text = texts.join(QLatin1Char(' '));
  if (!words.isEmpty()) {
    slice.startTime = words.first().start;
    slice.endTime = words.last().end;
  }
  slice.words = std::move(words);
  return slice;
}

QList<CaptionSlice> CaptionSlicer::generateSlices(const QList<Word>& words) {
  QList<Word> kept;
  for (const Word& w : words) {
    if (w.start >= 0 && w.end >= 0) kept << w;
  }
  QList<CaptionSlice> slices;
  QList<Word> group;
  for (qsizetype i = 0; i < kept.size(); ++i) {
    const Word& w = kept[i];
    const bool last = i == kept.size() - 1;
    if (group.isEmpty()) {
      group << w;
      // A lone last word is emitted after the walk.
      continue;
    }
    // The previous word exists: the first kept word always finds an empty group and has moved on
    // above.
    const bool pause = w.start - kept[i - 1].end > kMaxPauseS;
    // The last word joins even a full group: 11 words without a pause make one slice of 11, but 12
    // make slices of 10 and 2.
    if (pause || group.size() >= kMaxWords || last) {
      if (last) group << w;
      slices << CaptionSlice::of(group);
      group.clear();
      if (!last) group << w;
    } else {
      group << w;
    }
  }
  if (!group.isEmpty()) slices << CaptionSlice::of(group);
  return slices;
}

std::optional<CaptionSlice> CaptionSlicer::getCurrentSlice(const QList<CaptionSlice>& slices, double t) {
  // A lingering slice wins over the next one: with slices 0 to 2 and 2.1 to 4, t = 2.2 still gives
  // the first.
  for (const CaptionSlice& s : slices) {
    if (s.startTime <= t && t <= s.endTime + kLingerS) return s;
  }
  for (const CaptionSlice& s : slices) {
    if (t < s.startTime && s.startTime <= t + kLingerS) return s;
  }
  return std::nullopt;
}

int CaptionSlicer::currentWordIndex(const CaptionSlice& slice, double position) {
  qsizetype low = 0;
  // This is -1 for a slice without words, so the loop is skipped; the index type must stay signed.
  qsizetype high = slice.words.size() - 1;
  while (low <= high) {
    const qsizetype middle = (low + high) / 2;
    const Word& w = slice.words[middle];
    if (w.start <= position && position <= w.end) return int(middle);
    if (position >= w.start) {
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return -1;
}

}  // namespace app
