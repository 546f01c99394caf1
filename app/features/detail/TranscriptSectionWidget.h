#pragma once

#include "features/detail/DetailSection.h"

#include <QPointer>

class QScrollArea;
class QStackedWidget;

namespace app {

class AnimationController;
class ApiClient;
class ChaptersSection;
class ChipBar;
class ContentSkeleton;
class FileSharer;
class ProcessingStatus;
class ScrollController;
class SelectedVideoProvider;
class TemplateResponseSection;
class TextController;
class TranscriptSection;
class UrlLauncher;

// The detail screen's content: the header, the chip bar and four pages
// (0 Transcript, 1 Summary, 2 Ask AI, 3 the selected template result) in a
// stack only the screen moves. Pages 0 and 1 show a skeleton while the
// recording loads and the processing panel while their content is missing;
// a failed load shows the unavailable page instead of all four. A sticky
// copy of the chip bar slides in once the content scrolled past the header,
// and always on the Ask AI page. UI thread only.
class TranscriptSectionWidget : public DetailSection {
  Q_OBJECT

 public:
  static constexpr int kStickyHiddenOffset = 70;
  static constexpr int kStickyMs = 250;

  enum class PageKind { skeleton, processing, content };
  struct PagePlan {
    bool unavailable = false;
    PageKind transcript = PageKind::skeleton;
    PageKind summary = PageKind::skeleton;
  };
  // What pages 0 and 1 show for the holder's state now.
  static PagePlan plan(const SelectedVideoProvider& provider);

  // What the pages talk to: the client of the speaker names, the
  // translation and the template results, the results' browser and the
  // sharer of their PDFs.
  struct Services {
    ApiClient& api;
    UrlLauncher& launcher;
    FileSharer& sharer;
  };

  TranscriptSectionWidget(SelectedVideoProvider& provider, ScrollManager& scroll, MediaMeta* header,
                          Services services, QWidget* parent = nullptr);
  ~TranscriptSectionWidget() override;

  void setProps(const DetailSectionProps& props) override;
  void updateGrowth() override;
  // Page 2 shows `page` (taken) instead of the empty hook: a host whose chat lives among the pages.
  void setAskAiPage(QWidget* page);
  ChipBar* chipBar() const { return chipBar_; }
  ChipBar* stickyChipBar() const { return sticky_; }
  TranscriptSection* transcript() const { return transcript_; }
  ChaptersSection* chapters() const { return chapters_; }
  TextController* search() const { return search_; }
  TemplateResponseSection* result() const { return result_; }
  int shownPage() const;
  bool showsUnavailable() const;
  PageKind shownTranscriptPage() const;
  PageKind shownSummaryPage() const;
  bool stickyShown() const { return stickyWanted_; }
  // Where the sticky bar's top edge is now: 0 shown, -70 hidden.
  int stickyOffset() const;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void follow(ScrollController& controller, QScrollArea* area);
  void pushSectionInputs();
  void searchChanged(const QString& text);
  void refreshPages();
  void updateSticky();
  void placeSticky();
  void showTranslateDialog();

  SelectedVideoProvider& provider_;
  Services services_;
  QPointer<ScrollManager> scroll_;
  DetailSectionProps props_;
  ChipBar* chipBar_;
  ChipBar* sticky_;
  QStackedWidget* outer_;  // the pages, or the unavailable page
  QStackedWidget* pages_;
  QStackedWidget* transcriptPage_;
  QStackedWidget* summaryPage_;
  QWidget* askAiPage_ = nullptr;
  TextController* search_;
  TranscriptSection* transcript_ = nullptr;
  ChaptersSection* chapters_ = nullptr;
  TemplateResponseSection* result_ = nullptr;
  std::unique_ptr<AnimationController> stickyMove_;
  bool stickyWanted_ = false;
};

}  // namespace app
