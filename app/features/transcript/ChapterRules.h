#pragma once

#include "features/transcript/Chapter.h"

#include <QList>
#include <QSet>
#include <QString>

#include <functional>

namespace app {

// What the Summary page lists, expands and copies, decided apart from drawing.
struct ChapterRules {
  // Positions (in the full list) of the chapters whose "title notes" holds the
  // query in any case; all with an empty query. Searched before speaker names
  // are put in, as the chapters are stored.
  static QList<int> shown(const QList<Chapter>& chapters, const QString& query);

  // Title and notes as shown: speaker ids replaced by names.
  using Names = std::function<QString(const QString& text)>;
  static QString copyPlain(const Chapter& chapter, const Names& names);
  static QString copyHtml(const Chapter& chapter, const Names& names);
  static QString copyAllPlain(const QList<Chapter>& chapters, const Names& names);
  static QString copyAllHtml(const QList<Chapter>& chapters, const Names& names);
};

// Which chapters are unfolded, by position in the full list, and the
// expand-all flag. Reset by every parse; survives changes of the search.
class ChapterExpansion {
 public:
  void reset() {
    expanded_.clear();
    allExpanded_ = false;
  }
  bool isExpanded(int index) const { return expanded_.contains(index); }
  bool allExpanded() const { return allExpanded_; }
  // A tap on a header line.
  void toggle(int index, int chapterCount);
  // With a search some chapters are hidden: then it only expands the shown
  // ones, and collapses once every chapter is unfolded.
  void toggleAll(const QList<int>& shown, int chapterCount);

 private:
  QSet<int> expanded_;
  bool allExpanded_ = false;
};

}  // namespace app
