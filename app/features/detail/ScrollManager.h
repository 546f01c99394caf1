#pragma once

#include "features/detail/BoolNotifier.h"
#include "widgets/detail_kit/ScrollController.h"
#include "utils/ClockTimer.h"

#include <QObject>
#include <QPointer>
#include <QWidget>


namespace app {

// The scroll positions of the detail view's pages and chip bars. Keeps the
// normal and the sticky chip bar scrolled alike, measures the header, and
// raises the sticky flag once the content has scrolled past the header.
// UI thread only; owned by the detail screen.
class ScrollManager : public QObject {
  Q_OBJECT

 public:
  // A scroll notification of a page; only vertical ones count.
  struct ScrollNotification {
    enum class Kind { start, update, end };
    Kind kind = Kind::update;
    Qt::Orientation axis = Qt::Vertical;
    qreal offset = 0;
  };

  static constexpr qreal kDefaultMetaHeight = 140;
  static constexpr qreal kStickyMargin = 56;
  static constexpr int kScrollToTopMs = 300;
  static constexpr int kLatestChipMs = 400;
  static constexpr int kCloseEnough = 30;  // a chip bar this near its end is left alone
  static constexpr int kNotWorthRetrying = 5;

  explicit ScrollManager(QObject* parent = nullptr);
  ~ScrollManager() override;

  ScrollController transcriptScrollController;
  ScrollController chaptersScrollController;
  ScrollController chipBarScrollController;
  ScrollController stickyChipBarScrollController;
  ScrollController templateScrollController;
  BoolNotifier sticky;

  // The header to measure ("meta_key"); its object name is set to that label.
  void setMetaHeader(QWidget* header);
  QWidget* metaHeader() const { return metaHeader_.data(); }
  qreal metaHeight() const { return metaHeight_; }
  bool isMetaMeasured() const { return measured_; }
  void measureHeader();

  // 0 transcript, 1 chapters, 3 template result: animates to the top when attached.
  void scrollToTop(int pageIndex);
  void scrollToLatestChip();
  void updateForTabChange();
  void resetScrollState() { sticky.setValue(false); }
  bool handleScrollNotification(const ScrollNotification& notification);
  void dispose();

 private:
  void follow(ScrollController& leader, ScrollController& follower);
  void tryLatestChip(int bar, int attempt);

  QPointer<QWidget> metaHeader_;
  qreal metaHeight_ = kDefaultMetaHeight;
  bool measured_ = false;
  ClockTimer chipTimers_[2];  // one per chip bar; a new attempt replaces the last
};

}  // namespace app
