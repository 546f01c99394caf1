#pragma once

#include "features/detail/DetailSection.h"

#include <QPointer>

class QLabel;
class QScrollArea;
class QStackedWidget;

namespace app {

class ChipBar;
class ProcessingStatus;
class ScrollController;
class SelectedVideoProvider;

// The detail screen's content until the transcript feature's section view
// lands: the header, the chip bar, and per page the processing status over
// a plain caption. It shows no transcript, chapters or results itself.
class StandInSection : public DetailSection {
  Q_OBJECT

 public:
  StandInSection(SelectedVideoProvider& provider, ScrollManager& scroll, MediaMeta* header, QWidget* parent = nullptr);

  void setProps(const DetailSectionProps& props) override;
  void updateGrowth() override;
  ChipBar* chipBar() const { return chipBar_; }
  int shownPage() const;
  QString pageCaption() const;

 private:
  QScrollArea* page(ScrollController& controller, const QString& name);
  void refreshCaption();

  SelectedVideoProvider& provider_;
  QPointer<ScrollManager> scroll_;
  DetailSectionProps props_;
  ChipBar* chipBar_;
  QStackedWidget* pages_;
  QList<QLabel*> captions_;
  QList<ProcessingStatus*> statuses_;
};

// The chat column until the chat feature lands: its title and the
// suggested questions, read-only.
class StandInChat : public DetailChat {
  Q_OBJECT

 public:
  explicit StandInChat(QWidget* parent = nullptr);
  void setProps(const DetailChatProps& props) override;
  const DetailChatProps& props() const { return props_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DetailChatProps props_;
  QLabel* body_;
};

}  // namespace app
