#pragma once

#include "features/detail/DetailSection.h"

#include <QPointer>

class QLabel;
class QScrollArea;
class QStackedWidget;

namespace app {

class ChaptersSection;
class ChipBar;
class TemplateResponseSection;
class TextController;
class TranscriptSection;
class ScrollController;
class SelectedVideoProvider;

// The detail screen's content: the header, the chip bar, the transcript and
// Summary pages of the transcript feature with one search text for both,
// and the templates feature's result view on the result page.
class StandInSection : public DetailSection {
  Q_OBJECT

 public:
  StandInSection(SelectedVideoProvider& provider, ScrollManager& scroll, MediaMeta* header, QWidget* parent = nullptr);

  void setProps(const DetailSectionProps& props) override;
  void updateGrowth() override;
  ChipBar* chipBar() const { return chipBar_; }
  TranscriptSection* transcript() const { return transcript_; }
  ChaptersSection* chapters() const { return chapters_; }
  TextController* search() const { return search_; }
  TemplateResponseSection* result() const { return result_; }
  int shownPage() const;

 private:
  void follow(ScrollController& controller, QScrollArea* area);
  void pushSectionInputs();
  void searchChanged(const QString& text);

  SelectedVideoProvider& provider_;
  QPointer<ScrollManager> scroll_;
  DetailSectionProps props_;
  ChipBar* chipBar_;
  QStackedWidget* pages_;
  TextController* search_;
  TranscriptSection* transcript_ = nullptr;
  ChaptersSection* chapters_ = nullptr;
  TemplateResponseSection* result_ = nullptr;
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
