/*
 * Cuts text into lines, keeping the unfinished tail in carry_ until a later feed() or finish()
 * completes it.
 */
#include "features/dictation/LineSplitter.h"

namespace app {

QStringList LineSplitter::feed(QStringView piece) {
  QStringList lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i < piece.size(); ++i) {
    if (piece[i] != u'\n') continue;
    carry_ += piece.mid(start, i - start);
    // Tested on carry_, since "\r" may have ended the previous piece: "a\r", then "\nb", gives
    // "a".
    if (carry_.endsWith(u'\r')) carry_.chop(1);
    lines << carry_;
    carry_.clear();
    start = i + 1;
  }
  carry_ += piece.mid(start);
  return lines;
}

QString LineSplitter::finish() {
  QString rest = std::move(carry_);
  carry_.clear();
  if (rest.endsWith(u'\r')) rest.chop(1);
  return rest;
}

}  // namespace app
