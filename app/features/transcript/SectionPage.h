#pragma once

#include "widgets/detail_kit/FloatingActionPill.h"
#include "widgets/detail_kit/PillAction.h"

#include <QList>
#include <QWidget>

#include <functional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace app {

class ProcessingStatus;
class SelectedVideoProvider;
class TextController;

// The frame the transcript and Summary pages share: one scroll area holding
// the processing status, the not-available and no-match states, the page's
// own body and the space below it, with the floating pill over it all.
// UI thread only.
class SectionPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPillSpace = 80;
  static constexpr int kEndSpace = 16;
  static constexpr int kPillInset = 16;

  QScrollArea* list() const { return area_; }
  FloatingActionPill* pill() const { return pill_; }
  QLabel* emptyTitle() const { return emptyTitle_; }
  QLabel* noMatches() const { return noMatches_; }

 protected:
  // `name` prefixes the object names ("transcript" gives "transcriptList", ...).
  SectionPage(SelectedVideoProvider& provider, const QString& name, const QString& emptyTitle, QWidget* parent);

  // The body goes between the states and the end space.
  void addBody(QWidget* body, int stretch = 0, Qt::Alignment alignment = {});
  // Which state shows; the status only while it has something to say.
  void showStates(bool hidden, bool empty, bool noMatches, bool body, bool pillShown, bool pillVisible);
  void placePill(bool desktopLayout);
  void setPill(bool desktopLayout, TextController* searchController, const QString& query,
               std::function<void(const QString&)> onSearchChanged, QList<PillAction> actions);
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  QScrollArea* area_;
  ProcessingStatus* status_;
  FloatingActionPill* pill_;

 private:
  void applyTheme();

  FloatingActionPill::Props pillProps_;
  QVBoxLayout* column_;
  QWidget* empty_;
  QLabel* emptyTitle_;
  QLabel* emptyMessage_;
  QLabel* noMatches_;
  QWidget* endSpace_;
  bool desktopLayout_ = true;
};

}  // namespace app
