/*
 * Wraps the whole running text anew on each layout call and then decides which of those lines to
 * show. graphemeCount measures the words for greedyLines, and layout combines the fresh lines with
 * frozen_, the one state that changes between calls. Once lines are frozen, a new dictation needs
 * reset() first, or the old ones would show above its text.
 */
#include "runner/hud/DictationLineLayout.h"

#include <QTextBoundaryFinder>

namespace runner {

DictationLineLayout::DictationLineLayout(int maxGraphemes, int maxLines)
    : maxGraphemes_(maxGraphemes), maxLines_(maxLines) {}

int DictationLineLayout::graphemeCount(const QString& text) {
  if (text.isEmpty()) return 0;
  // Below the combining marks every code unit is a grapheme of its own, but
  // CR LF; the boundary finder is for the rest (it costs a microsecond a word).
  bool simple = true;
  for (const QChar c : text) {
    if (c.unicode() >= 0x300 || c == QLatin1Char('\r')) {
      simple = false;
      break;
    }
  }
  if (simple) return int(text.size());
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  int count = 0;
  while (finder.toNextBoundary() != -1) ++count;
  return count;
}

QStringList DictationLineLayout::greedyLines(const QString& text) const {
  QStringList lines;
  QString line;
  int lineLength = 0;
  for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    const int wordLength = graphemeCount(word);
    if (line.isEmpty()) {
      line = word;
      lineLength = wordLength;
    } else if (lineLength + 1 + wordLength <= maxGraphemes_) {
      // The 1 is the joining space: with a limit of 25, a line of 10 takes a word of 14 but not
      // one of 15.
      line += QLatin1Char(' ') + word;
      lineLength += 1 + wordLength;
    } else {
      lines.append(line);
      line = word;
      lineLength = wordLength;
    }
  }
  if (!line.isEmpty()) lines.append(line);
  return lines;
}

QStringList DictationLineLayout::layout(const QString& text) {
  const QStringList all = greedyLines(text);
  const int kept = maxLines_ - 1;  // frozen lines above the running one
  QStringList result;
  if (all.size() > maxLines_) {
    const QStringList settled = all.mid(0, all.size() - 1);
    // Frozen lines are replaced as a whole, and just when more lines have settled. After A B C D
    // the frozen ones are A B C; a revision to X B Y D still shows B C D, while a fifth line E
    // freezes X B Y D and shows Y D E.
    if (frozen_.size() < settled.size()) frozen_ = settled;
    result = frozen_.mid(std::max<qsizetype>(0, frozen_.size() - kept));
    result.append(all.last());
  } else if (frozen_.size() >= kept) {
    // Text that has shrunk to three lines or fewer keeps the last two frozen lines above its own
    // last; empty text leaves those two alone.
    result = frozen_.mid(frozen_.size() - kept);
    if (!all.isEmpty()) result.append(all.last());
  } else {
    result = all;
  }
  if (result.size() > maxLines_) result = result.mid(result.size() - maxLines_);
  return result;
}

}  // namespace runner
