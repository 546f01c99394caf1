#pragma once

#include <QString>
#include <QStringList>

namespace runner {

// The running transcription of a dictation as at most three display lines:
// words (split at spaces only) laid out greedily into lines of at most 25
// graphemes (a longer word stands alone), and, once the text has reached
// four lines, the lines above the last frozen, so that revisions of earlier
// words do not rewrite them. Thread: any (a plain value).
class DictationLineLayout {
 public:
  explicit DictationLineLayout(int maxGraphemes, int maxLines);

  // User-perceived characters of `text`.
  static int graphemeCount(const QString& text);
  // The greedy lines of `text`, none frozen.
  QStringList greedyLines(const QString& text) const;

  // The display lines for the running `text`; updates the frozen lines.
  QStringList layout(const QString& text);
  const QStringList& frozenLines() const { return frozen_; }
  // Forgets the frozen lines (a new dictation).
  void reset() { frozen_.clear(); }

 private:
  int maxGraphemes_;
  int maxLines_;
  QStringList frozen_;
};

}  // namespace runner
