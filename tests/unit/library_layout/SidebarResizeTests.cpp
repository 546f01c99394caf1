// The sidebar's width and collapse under handle drags and the toggle button.
#include "LibraryTestKit.h"

#include "features/library/desktop/SidebarResizeState.h"

#include <gtest/gtest.h>

using app::SidebarResizeState;
using namespace librarytest;
using namespace std::chrono_literals;

namespace {

// prefs comes before state because state's initializer dereferences prefs.store. The two readers
// go to the store itself, so a test can tell a value that was never written from one that is.
class SidebarResize : public ::testing::Test {
 protected:
  OwnPreferences prefs;
  VirtualTime time;
  SidebarResizeState state{*prefs.store};

  std::optional<double> storedWidth() const { return prefs.store->getDouble(SidebarResizeState::kWidthKey); }
  std::optional<bool> storedCollapsed() const { return prefs.store->getBool(SidebarResizeState::kCollapsedKey); }
};

}  // namespace

TEST_F(SidebarResize, ADragIsClampedTo240To400AndStoredAtItsEnd) {
  struct Case {
    const char* name;
    std::vector<double> moves;
    double width;
  };
  // Each drag starts from the default width of 280. In the third row the raw total goes to 480 and
  // back to 330; counting from the clamped 400 would give 250 instead. The last row lands on 80
  // exactly, which clamps to 240 and does not collapse.
  const std::vector<Case> cases{
      {"a little wider", {30}, 310},
      {"beyond 400", {100, 100}, 400},
      {"back from beyond 400 counts the whole drag", {200, -150}, 330},
      {"narrower than 240", {-100}, 240},
      {"down to 80 exactly is still a width", {-200}, 240},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SidebarResizeState s{*prefs.store};
    s.dragStarted();
    for (double dx : c.moves) s.dragMoved(dx);
    EXPECT_TRUE(s.isDraggingHandle());
    EXPECT_FALSE(storedWidth().has_value());  // nothing written mid-drag
    s.dragEnded();
    EXPECT_EQ(s.sidebarWidth(), c.width);
    EXPECT_EQ(storedWidth(), c.width);
    EXPECT_FALSE(s.isCollapsed());
    // Without this the next case would find this case's width and fail its mid-drag check.
    prefs.store->clear();
  }
}

TEST_F(SidebarResize, BelowEightyItCollapsesAtOnceAndComesBackAtTheLastWidth) {
  state.dragStarted();
  state.dragMoved(60);    // 340
  state.dragMoved(-150);  // 190: clamped to 240
  EXPECT_EQ(state.sidebarWidth(), 240);
  EXPECT_FALSE(state.isCollapsed());
  // The raw total decides, not the clamped width: 280 + 60 - 150 - 111 is 79, while 240 - 111
  // would be 129 and stay open.
  state.dragMoved(-111);  // 79
  EXPECT_TRUE(state.isCollapsed());
  EXPECT_FALSE(state.isDraggingHandle());
  EXPECT_FALSE(state.isHoveringHandle());
  EXPECT_EQ(storedCollapsed(), true);
  EXPECT_EQ(state.sidebarWidth(), 240);
  state.dragMoved(500);  // the rest of that drag changes nothing
  EXPECT_EQ(state.sidebarWidth(), 240);

  state.toggle();
  EXPECT_FALSE(state.isCollapsed());
  EXPECT_EQ(state.sidebarWidth(), 240);
  EXPECT_EQ(storedCollapsed(), false);
}

TEST_F(SidebarResize, ExpandingSuppressesTheHandleHighlightFor300ms) {
  state.handleEntered();
  EXPECT_TRUE(state.showsHandleLine());
  state.toggle();  // collapse
  state.toggle();  // expand
  EXPECT_FALSE(state.isHoveringHandle());
  state.handleEntered();
  EXPECT_FALSE(state.showsHandleLine());
  // An entry during the suppression is dropped, so the handle is entered again after each step.
  // 299 ms is still inside, 300 ms is out.
  time.clock.advance(299ms);
  state.handleEntered();
  EXPECT_FALSE(state.isHoveringHandle());
  time.clock.advance(1ms);
  state.handleEntered();
  EXPECT_TRUE(state.isHoveringHandle());
}

TEST_F(SidebarResize, StoredValuesReplaceTheDefaultsAsStored) {
  EXPECT_EQ(state.sidebarWidth(), 280);
  EXPECT_FALSE(state.isCollapsed());
  prefs.store->setDouble(SidebarResizeState::kWidthKey, 512.5);  // used as stored, even beyond 400
  prefs.store->setBool(SidebarResizeState::kCollapsedKey, true);
  // A second state over the same store stands in for the next launch.
  SidebarResizeState restarted{*prefs.store};
  restarted.restore();
  EXPECT_EQ(restarted.sidebarWidth(), 512.5);
  EXPECT_TRUE(restarted.isCollapsed());
}
