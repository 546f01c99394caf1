/*
 * Checks when the header counts as sticky, how pages scroll to the top, and how two chip bars stay
 * in step and reach their latest chip. The tests attach plain scroll bars to the manager's
 * controllers and read back their values, so no real page is needed. Animations and delayed looks
 * follow the time that advance() moves on, so positions on the way and at the end can be checked
 * at chosen moments.
 */
#include "ViewKitTest.h"

#include "features/detail/ScrollManager.h"

#include <QScrollBar>

#include <gtest/gtest.h>

using app::ScrollController;
using app::ScrollManager;
using namespace std::chrono_literals;

namespace {

using Notification = ScrollManager::ScrollNotification;

class ScrollManagerTest : public viewkit::ViewKitTest {
 protected:
  QScrollBar* bar(int maximum, int value = 0) {
    auto* b = new QScrollBar(Qt::Horizontal, window());
    b->setRange(0, maximum);
    b->setValue(value);
    return b;
  }
  ScrollManager manager;
};

TEST_F(ScrollManagerTest, StickyPastTheHeaderAndAMeasuredHeaderMovesTheThreshold) {
  struct Case {
    Notification n;
    bool sticky;
  };
  // The rows run in order on one manager. Vertical updates set the value: 197 turns it on and 196
  // off; the horizontal update and the end notification leave it off; the last update turns it on.
  // That makes three changes.
  const std::vector<Case> cases{
      {{Notification::Kind::update, Qt::Vertical, 197}, true},
      {{Notification::Kind::update, Qt::Vertical, 196}, false},
      {{Notification::Kind::update, Qt::Horizontal, 500}, false},
      {{Notification::Kind::end, Qt::Vertical, 500}, false},
      {{Notification::Kind::update, Qt::Vertical, 500}, true},
  };
  int changes = 0;
  QObject::connect(&manager.sticky, &app::BoolNotifier::changed, [&] { ++changes; });
  for (const auto& c : cases) {
    EXPECT_FALSE(manager.handleScrollNotification(c.n)) << "the notification goes on";
    EXPECT_EQ(manager.sticky.value(), c.sticky) << c.n.offset;
  }
  EXPECT_EQ(changes, 3);
  manager.handleScrollNotification({Notification::Kind::update, Qt::Vertical, 500});
  EXPECT_EQ(changes, 3) << "no change, no notification";

  auto* header = new QWidget(window());
  header->resize(300, 220);
  manager.setMetaHeader(header);
  EXPECT_EQ(header->objectName(), "meta_key");
  manager.updateForTabChange();
  EXPECT_FALSE(manager.sticky.value());
  EXPECT_DOUBLE_EQ(manager.metaHeight(), 220);
  // The threshold lies 56 above the measured height: 220 + 56 = 276 is not yet past it, 277 is.
  manager.handleScrollNotification({Notification::Kind::update, Qt::Vertical, 276});
  EXPECT_FALSE(manager.sticky.value());
  manager.handleScrollNotification({Notification::Kind::update, Qt::Vertical, 277});
  EXPECT_TRUE(manager.sticky.value());
  header->resize(300, 50);
  manager.measureHeader();
  EXPECT_DOUBLE_EQ(manager.metaHeight(), 220) << "measured once";
}

TEST_F(ScrollManagerTest, ScrollToTopAnimatesTheAttachedPages) {
  QScrollBar* transcript = bar(1000, 600);
  QScrollBar* chapters = bar(1000, 600);
  QScrollBar* result = bar(1000, 600);
  manager.transcriptScrollController.attach(transcript);
  manager.chaptersScrollController.attach(chapters);
  manager.templateScrollController.attach(result);
  for (auto [index, b] : std::vector<std::pair<int, QScrollBar*>>{{0, transcript}, {1, chapters}, {3, result}}) {
    SCOPED_TRACE(index);
    manager.scrollToTop(index);
    advance(150ms);
    EXPECT_GT(b->value(), 0);
    EXPECT_LT(b->value(), 600);
    advance(150ms);
    EXPECT_EQ(b->value(), 0);
  }
  // The transcript bar is moved off zero again so that it shows whether a call did anything. Index
  // 2 must leave it alone, and so must index 0 once its controller is detached.
  transcript->setValue(600);
  manager.scrollToTop(2);
  advance(300ms);
  EXPECT_EQ(transcript->value(), 600);
  manager.transcriptScrollController.detach();
  manager.scrollToTop(0);
  advance(300ms);
  EXPECT_EQ(transcript->value(), 600) << "a detached controller does nothing";
}

TEST_F(ScrollManagerTest, ChipBarsFollowEachOtherBeyondOnePoint) {
  QScrollBar* normal = bar(800);
  QScrollBar* sticky = bar(800);
  manager.chipBarScrollController.attach(normal);
  int stickyMoves = 0;
  QObject::connect(&manager.stickyChipBarScrollController, &ScrollController::moved, [&] { ++stickyMoves; });
  normal->setValue(100);
  EXPECT_EQ(sticky->value(), 0) << "the sticky bar is not attached yet";
  manager.stickyChipBarScrollController.attach(sticky);
  // The jump from 100 to 120 pulls the sticky bar along, which moves once. At 121 the bars differ
  // by 1, which is not more than a point, so it stays at 120. At 300 the sticky bar leads and the
  // normal one follows.
  normal->setValue(120);
  EXPECT_EQ(sticky->value(), 120);
  EXPECT_EQ(stickyMoves, 1) << "the follower's move does not echo back";
  normal->setValue(121);
  EXPECT_EQ(sticky->value(), 120) << "within a point they count as alike";
  sticky->setValue(300);
  EXPECT_EQ(normal->value(), 300);
}

TEST_F(ScrollManagerTest, LatestChipAnimatesFarBarsAndRetriesNearOnesAtMostThreeTimes) {
  // Looks fall at 50 ms, then 150 ms later (200), then 300 ms later (500).
  struct Case {
    const char* name;
    int maximum, offset;
    int widenAtMs;  // -1: never; else the bar grows to 400 then
    int endOffset;
  };
  // A bar far from the end animates, one within 5 gives up, and one within 30 waits for the next
  // look. At 180 of 200 the distance is 20; widening to 400 makes it 220, which the look at 200 or
  // 500 ms still sees, but nothing looks after the third.
  const std::vector<Case> cases{
      {"far from the end animates", 400, 0, -1, 400},
      {"within 30 retries, then stops", 400, 380, -1, 380},
      {"within 5 stops at once", 400, 397, -1, 397},
      {"widened before the second look", 200, 180, 100, 400},
      {"widened before the third look", 200, 180, 300, 400},
      {"widened after the third look", 200, 180, 600, 180},
      {"widened after giving up within 5", 200, 197, 100, 197},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScrollManager m;
    QScrollBar* b = bar(c.maximum, c.offset);
    m.chipBarScrollController.attach(b);
    m.scrollToLatestChip();
    if (c.widenAtMs >= 0) {
      advance(std::chrono::milliseconds(c.widenAtMs));
      b->setMaximum(400);
    }
    // Each case runs for 1000 ms in total, whenever it was widened. The latest start is the look
    // at 500 ms and the animation takes 400 ms, so by then no timer may be left.
    advance(std::chrono::milliseconds(1000 - qMax(0, c.widenAtMs)));
    EXPECT_EQ(b->value(), c.endOffset);
    EXPECT_EQ(clock().pendingTimers(), 0);
    delete b;
  }
  // The far case takes 400 ms from the first look.
  ScrollManager m;
  QScrollBar* b = bar(400, 0);
  m.chipBarScrollController.attach(b);
  m.scrollToLatestChip();
  // 250 ms is the first look at 50 ms plus half the animation; 200 ms more reaches its end at 50 +
  // 400 = 450.
  advance(250ms);
  EXPECT_GT(b->value(), 0);
  EXPECT_LT(b->value(), 400);
  advance(200ms);
  EXPECT_EQ(b->value(), 400);
}

}  // namespace
