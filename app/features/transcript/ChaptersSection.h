#pragma once

#include "features/player/VideoController.h"
#include "features/transcript/Chapter.h"
#include "features/transcript/ChapterRules.h"
#include "features/transcript/SectionPage.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QVBoxLayout;

namespace app {

class ChapterRow;
class SelectedVideoProvider;
class TextController;

// The Summary page: the AI's chapters of the open recording, each with its
// start (a click seeks) and notes that unfold; a search over titles and
// notes, expand or collapse all, and copies of one or all chapters as HTML
// and text with the user's speaker names put in. UI thread only.
class ChaptersSection : public SectionPage {
  Q_OBJECT

 public:
  struct Inputs {
    QPointer<VideoController> videoController;
    QString searchQuery;
    TextController* searchController = nullptr;
    std::function<void(const QString& text)> onSearchChanged;
    bool showActionPill = true;
    bool isDesktopLayout = true;
    bool isContentHidden = false;
    std::function<void(qint64 ms)> onSeek;
  };

  ChaptersSection(SelectedVideoProvider& provider, QWidget* parent = nullptr);
  ~ChaptersSection() override;

  void setInputs(Inputs inputs);
  const QList<Chapter>& chapters() const { return chapters_; }
  QList<int> shownIndexes() const { return ChapterRules::shown(chapters_, inputs_.searchQuery); }
  const ChapterExpansion& expansion() const { return expansion_; }
  QList<ChapterRow*> rows() const { return rows_; }
  bool showsEmpty() const;
  bool showsNoMatches() const;

  // The chip bar's "Toggle Expand All", as the pill's action.
  void toggleExpandAll();
  void toggleChapter(int index);
  QString replaceSpeakerNames(const QString& text) const;
  void copyAllChapters(const QList<Chapter>& chapters);
  void copyChapter(const Chapter& chapter);
  void copyNotes(const Chapter& chapter);

 private:
  void parseChapters();
  void rebuild();
  void scheduleRebuild();
  void updateHighlight();
  std::optional<qint64> positionSeconds() const;

  SelectedVideoProvider& provider_;
  Inputs inputs_;
  QList<Chapter> chapters_;
  QString parsedFrom_;  // the output text the list was parsed from
  ChapterExpansion expansion_;
  bool rebuildQueued_ = false;

  QWidget* rowBox_;
  QVBoxLayout* rowLayout_;
  QList<ChapterRow*> rows_;
  QList<int> rowChapters_;  // the chapter each row shows
  QMetaObject::Connection positionConnection_;
};

}  // namespace app
