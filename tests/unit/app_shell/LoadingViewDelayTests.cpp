// The window's first frame: the loading view paints only when the first read
// of the home view has not answered within the grace; a quick answer paints
// its screen first, a slow one the loading view and then its screen.
#include "FakePermissions.h"
#include "SessionTestKit.h"
#include "TestWait.h"

#include "features/shell/AdaptiveAppContent.h"
#include "features/shell/FirstLibraryFrame.h"
#include "features/shell/InitialLoadingScreen.h"
#include "features/shell/LoadingViewDelay.h"
#include "features/desktop_integration/PermissionsOnboardingScreen.h"
#include "utils/Clock.h"

#include <QEvent>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using app::AdaptiveAppContent;

namespace {

using namespace std::chrono_literals;

// Answers the home view's first read after `delay` on the app clock; with a
// permission missing, the answer leads to the onboarding screen.
class SlowPermissions : public FakePermissions {
 public:
  explicit SlowPermissions(std::chrono::milliseconds delay) : delay_(delay) {
    granted = {{"microphone", false}, {"screenCapture", true}, {"accessibility", true}};
  }
  QCoro::Task<bool> hasCompletedOnboarding() override {
    co_await app::Clock::current().sleep(delay_);
    co_return completed;
  }

 private:
  std::chrono::milliseconds delay_;
};

// Which kinds of screen got painted, in order, each named once per run of paints.
class PaintLog : public QObject {
 public:
  QStringList painted;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    const QString kind = qobject_cast<app::InitialLoadingScreen*>(watched)          ? QStringLiteral("loading view")
                         : qobject_cast<app::PermissionsOnboardingScreen*>(watched) ? QStringLiteral("onboarding")
                                                                                    : QString();
    if (!kind.isEmpty() && (painted.isEmpty() || painted.last() != kind)) painted.append(kind);
    return false;
  }
};

TEST(LoadingViewDelay, TheLoadingViewPaintsOnlyWhenTheFirstReadIsSlowerThanTheGrace) {
  struct Case {
    const char* name;
    std::chrono::milliseconds answerAfter;
    QStringList painted;
  };
  const std::vector<Case> cases = {
      {"answer at 100 ms", 100ms, {"onboarding"}},
      {"answer at 400 ms", 400ms, {"loading view", "onboarding"}},
  };
  sessiontest::initializeConfig(QStringLiteral("http://127.0.0.1:%1/v2").arg(sessiontest::closedLoopbackPort()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AdaptiveAppContent::forgetOnboardingOutcome();
    sessiontest::VirtualTime time;
    SlowPermissions permissions(c.answerAfter);
    PaintLog log;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* root = new QWidget;
    auto* home = new AdaptiveAppContent({}, permissions, root);
    (new QVBoxLayout(root))->addWidget(home);
    layout->addWidget(root);
    // Every screen the home view builds reports its paints.
    const auto watchContent = [&] {
      if (home->contentWidget()) home->contentWidget()->installEventFilter(&log);
    };
    watchContent();
    QObject::connect(home, &AdaptiveAppContent::contentChanged, &log, watchContent);
    auto* delay = new app::LoadingViewDelay(*root, *home);
    ASSERT_TRUE(delay->isHolding());
    window.resize(800, 600);
    window.show();
    testsupport::drainEvents();

    // Time moves in steps of 50 ms with the window painting in between.
    for (int step = 0; step < 10; ++step) {
      time.clock.advance(50ms);
      testsupport::drainEvents();
      window.repaint();
    }
    EXPECT_EQ(home->content(), AdaptiveAppContent::Content::onboarding);
    EXPECT_FALSE(delay->isHolding());
    EXPECT_EQ(log.painted, c.painted);
    AdaptiveAppContent::forgetOnboardingOutcome();
  }
}

}  // namespace

namespace {

// What waits for the first library frame runs on the turn after it, or at its
// deadline when no library frame comes; once painted, at once. The process
// paints its first library frame once, so the cases run in this order.
TEST(FirstLibraryFrame, WaitersRunAfterTheFirstPaintOrAtTheirDeadlineAndEachOnce) {
  sessiontest::VirtualTime time;
  ASSERT_FALSE(app::FirstLibraryFrame::painted());
  QStringList ran;

  // No library frame (another first screen): the deadline lets it go.
  app::FirstLibraryFrame::whenPainted(2s, [&] { ran << "deadline"; });
  time.clock.advance(1999ms);
  testsupport::drainEvents();
  EXPECT_TRUE(ran.isEmpty());
  time.clock.advance(1ms);
  EXPECT_EQ(ran, QStringList{"deadline"});

  // The library paints: the waiter runs then, long before its deadline.
  app::FirstLibraryFrame::whenPainted(2s, [&] { ran << "frame"; });
  QWidget library;
  app::FirstLibraryFrame::watch(library);
  library.resize(400, 300);
  testsupport::drainEvents();
  EXPECT_EQ(ran, QStringList{"deadline"}) << "before the paint";
  library.show();
  testsupport::drainEvents();
  ASSERT_TRUE(app::FirstLibraryFrame::painted());
  EXPECT_EQ(ran, (QStringList{"deadline", "frame"}));
  // Its deadline does not run it again.
  time.clock.advance(5s);
  testsupport::drainEvents();
  EXPECT_EQ(ran.size(), 2);

  // Painted already: at once.
  app::FirstLibraryFrame::whenPainted(2s, [&] { ran << "late"; });
  EXPECT_EQ(ran.last(), "late");
}

}  // namespace
