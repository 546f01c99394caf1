/*
 * Drives the manager of drag, growth, deletion and playback animations on a clock that the tests
 * advance by hand, so durations are checked to the millisecond. The manager reports through two
 * channels: a callback counted in rebuilds, and haptic taps counted by the fixture. Most tests
 * take the rebuild count just before the step of interest and compare the difference, which leaves
 * out earlier rebuilds.
 */
#include "CountingHaptics.h"
#include "ViewKitTest.h"

#include "features/detail/AnimationManager.h"

#include <gtest/gtest.h>

using app::AnimationManager;
using namespace std::chrono_literals;

namespace {

class AnimationManagerTest : public viewkit::ViewKitTest {
 protected:
  detailkit::CountingHaptics haptics;
  // Declared before the manager because the manager's callback refers to it, so the counter exists
  // for as long as the callback can run.
  int rebuilds = 0;
  AnimationManager manager{[this] { ++rebuilds; }};
};

TEST_F(AnimationManagerTest, DragsCollapseAndExpandOnceAndClampTheOffset) {
  struct Update {
    qreal delta;
    // The state the caller passes in with this update. After a toggle the cases pass the new
    // state, as a caller that followed onCollapseChanged would.
    bool collapsed;
  };
  struct Case {
    const char* name;
    bool desktop;
    bool fullScreen;
    std::vector<Update> updates;
    std::vector<bool> collapseCalls;  // the arguments of onCollapseChanged, in order
    qreal offset;
    int lights;
    int mediums;
  };
  const qreal height = 400;
  // The offset is the sum of the deltas, clamped according to the kind of drag. Tracking stops at
  // 75: -20 + 200 = 180 gives 75. A toggled collapse stops at -50: -60 - 100 = -160 gives -50. A
  // downward drag on an expanded player is bounded only by the height: 300 + 300 = 600 gives 400.
  // The medium tap comes once per drag, however far it goes on.
  const std::vector<Case> cases{
      {"desktop layout: no-op", true, false, {{-60, false}, {200, false}}, {}, 0, 0, 0},
      {"player in its own full screen: no-op", false, true, {{-60, false}}, {}, 0, 0, 0},
      {"up 60 on an expanded player collapses once", false, false, {{-60, false}, {-10, true}, {-30, true}}, {true}, -50, 1, 0},
      {"down 60 on a collapsed player expands", false, false, {{60, true}}, {false}, 60, 1, 0},
      {"tracking below the toggle distance", false, false, {{-20, false}, {-20, false}}, {}, -40, 0, 0},
      {"tracking clamps to 75", false, false, {{-20, false}, {200, false}}, {}, 75, 0, 0},
      {"tracking within the toggle distance", false, false, {{30, true}, {15, true}}, {}, 45, 0, 0},
      {"down on an expanded player is not tracked", false, false, {{150, false}, {100, false}}, {}, 250, 0, 1},
      {"offset clamped to the height", false, false, {{300, false}, {300, false}}, {}, 400, 0, 1},
      {"offset clamped to -50 once toggled", false, false, {{-60, false}, {-100, true}}, {true}, -50, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases share one manager, so ending the drag clears the offset and toggle state of the
    // case before. The haptic counts are reset afterwards so that nothing from this call is
    // counted.
    manager.handleVerticalDragEnd();
    haptics.lights = haptics.mediums = 0;
    std::vector<bool> calls;
    for (const Update& u : c.updates) {
      manager.handleVerticalDragUpdate(c.desktop, c.fullScreen, u.delta, height, u.collapsed,
                                       [&](bool collapse) { calls.push_back(collapse); });
    }
    EXPECT_EQ(calls, c.collapseCalls);
    EXPECT_DOUBLE_EQ(manager.dragOffset(), c.offset);
    EXPECT_EQ(haptics.lights, c.lights);
    EXPECT_EQ(haptics.mediums, c.mediums);
  }
}

TEST_F(AnimationManagerTest, SpringBackOvershootsZeroAndEndsThereAt300Ms) {
  // Starting downward on an expanded player keeps the drag untracked, so 200 - 160 leaves 40. A
  // tracked drag would have been clamped to 75 first and ended elsewhere. No toggle happens on
  // this path, so an empty callback will do.
  manager.handleVerticalDragUpdate(false, false, 200, 400, false, {});
  manager.handleVerticalDragUpdate(false, false, -160, 400, false, {});
  ASSERT_DOUBLE_EQ(manager.dragOffset(), 40);
  manager.handleVerticalDragEnd(true);
  EXPECT_DOUBLE_EQ(manager.dragOffset(), 40) << "a kept offset stays until it springs back";
  manager.animateDragOffsetToZero();
  qreal lowest = 40;
  // Steps of 1 ms sample the whole curve, so the dip cannot fall between two readings. An eased
  // progress of 1.05, for example, takes a value going from 40 to 0 down to -2. The loop ends at
  // 299 ms, one step before the end.
  for (int t = 0; t < 299; t += 1) {
    advance(1ms);
    lowest = qMin(lowest, manager.dragOffset());
  }
  EXPECT_NE(manager.dragOffset(), 0);
  EXPECT_LT(lowest, 0) << "ease-out-back dips past zero";
  advance(1ms);
  EXPECT_DOUBLE_EQ(manager.dragOffset(), 0);
  EXPECT_FALSE(manager.isSpringingBack());
  EXPECT_FALSE(manager.isTrackingCollapse());

  // At zero nothing animates.
  manager.animateDragOffsetToZero();
  EXPECT_FALSE(manager.isSpringingBack());
}

TEST_F(AnimationManagerTest, GrowingKeysLeaveAt500MsAndDeletesStopOnRequest) {
  manager.startGrowingAnimation("t1");
  EXPECT_TRUE(manager.growingKeys().contains("t1"));
  advance(200ms);
  ASSERT_NE(manager.growingAnimation("t1"), nullptr);
  // 200 of 500 ms is 0.4 of the way; the wide range leaves the exact curve open.
  EXPECT_GT(manager.growingAnimation("t1")->value(), 0.3);
  EXPECT_LT(manager.growingAnimation("t1")->value(), 0.7);
  advance(299ms);
  EXPECT_TRUE(manager.growingKeys().contains("t1"));
  // Taken 1 ms before the end, so the difference is the single rebuild that comes with the key's
  // removal.
  const int before = rebuilds;
  advance(1ms);
  EXPECT_FALSE(manager.growingKeys().contains("t1"));
  EXPECT_EQ(manager.growingAnimation("t1"), nullptr);
  EXPECT_EQ(rebuilds, before + 1);

  manager.startDeletingAnimation("template_a", 2);
  EXPECT_TRUE(manager.deletingKeys().contains("template_a"));
  EXPECT_EQ(manager.deletingExtra("template_a"), 2);
  advance(1s);
  EXPECT_TRUE(manager.deletingKeys().contains("template_a")) << "only the stop ends a delete";
  manager.stopDeletingAnimation("template_a");
  EXPECT_FALSE(manager.deletingKeys().contains("template_a"));
  EXPECT_EQ(manager.deletingAnimation("template_a"), nullptr);
}

TEST_F(AnimationManagerTest, PlaybackTimerRebuildsThreeSecondsAfterTheLastStart) {
  manager.onPlaybackChanged(true);
  advance(2s);
  manager.onPlaybackChanged(true);  // a restart resets the 3 s
  // If the first start's deadline had survived, it would fire 1 s into the next wait and break the
  // check at 2999 ms.
  int before = rebuilds;
  advance(2999ms);
  EXPECT_EQ(rebuilds, before);
  advance(1ms);
  EXPECT_EQ(rebuilds, before + 1);

  manager.onPlaybackChanged(true);
  before = rebuilds;
  manager.onPlaybackChanged(false);
  EXPECT_EQ(rebuilds, before + 1) << "a stop rebuilds at once";
  advance(10s);
  EXPECT_EQ(rebuilds, before + 1) << "and leaves nothing behind";
  EXPECT_FALSE(manager.hasPlaybackTimer());
}

// Starts one of each kind, with the drag offset at 100 so that the spring-back really runs. The
// count is taken after dispose, so a rebuild during dispose itself is allowed but a later one is
// not. The check for pending timers also catches a timer that would fire without rebuilding.
TEST_F(AnimationManagerTest, DisposeStopsEverything) {
  manager.startGrowingAnimation("g");
  manager.startDeletingAnimation("d", {});
  manager.onPlaybackChanged(true);
  manager.handleVerticalDragUpdate(false, false, 100, 400, false, {});
  manager.animateDragOffsetToZero();
  manager.dispose();
  EXPECT_TRUE(manager.growingKeys().isEmpty());
  EXPECT_TRUE(manager.deletingKeys().isEmpty());
  const int before = rebuilds;
  advance(5s);
  EXPECT_EQ(rebuilds, before);
  EXPECT_EQ(clock().pendingTimers(), 0);
}

}  // namespace
