/*
 * Tests the gate that holds the app's calls to the runner until the services have started. A
 * messenger is put on hold, handlers and calls are added, and then the gate opens: the start step
 * runs, reports its end through `done`, and the held calls are delivered in the order they were
 * sent. The start and the handled calls go into one list, which makes their relative order
 * checkable. Virtual time drives the start limit and the first-frame deadline, so both can be hit
 * to the millisecond.
 */
#include "TestWait.h"

#include "runner/shell/ServiceStartGate.h"

#include "engine/EngineView.h"
#include "engine/MethodChannel.h"
#include "timing/Clock.h"
#include "timing/VirtualClock.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>

#include <gtest/gtest.h>

using engine::MethodCall;
using engine::MethodChannel;
using engine::MethodResponse;
using engine::MethodResult;

namespace {

using namespace std::chrono_literals;

// The runner's clock on virtual time for one test.
class OnVirtualTime {
 public:
  // Declare this before the gate: timers made later then land on the virtual clock, and the clock
  // outlives them because locals are destroyed in reverse order.
  OnVirtualTime() { timing::Clock::setCurrent(&clock); }
  ~OnVirtualTime() { timing::Clock::setCurrent(nullptr); }
  timing::VirtualClock clock;
};

// Records, in one list, when the services start and which calls the runner's
// handlers took; the app records the answers it got.
struct Recorder {
  QStringList runner;
  QStringList answers;
};

// Replies with the method's own name, so the list of answers shows which call each reply belongs
// to. The channel name is captured by copy because the handler runs after this function has
// returned; `seen` is a reference and must still exist then.
void answerOn(const engine::BinaryMessenger::Endpoint& runner, const QString& channel, Recorder& seen) {
  MethodChannel(runner, channel).setMethodCallHandler([&seen, channel](const MethodCall& call, const MethodResult& r) {
    seen.runner.append(channel + "." + call.method);
    r.success(call.method);
  });
}

void callFromApp(const engine::BinaryMessenger::Endpoint& app, const QString& channel, const QString& method,
                 Recorder& seen) {
  MethodChannel(app, channel).invokeMethod(method, {}, [&seen](const MethodResponse& response) {
    // An error and "not implemented" both become "failed", so a held call that was turned away
    // would show up in the list.
    seen.answers.append(response.isSuccess() ? response.value.toString() : QStringLiteral("failed"));
  });
}

TEST(ServiceStartGate, CallsBeforeTheStartWaitForItAndAreAnsweredInOrder) {
  engine::BinaryMessenger messenger;
  Recorder seen;
  runner::ServiceStartGate gate([&seen](const std::function<void()>& done) {
    seen.runner.append("start");
    done();
  });
  gate.holdDeliveries(messenger);
  answerOn(messenger.runner(), "uploads", seen);
  callFromApp(messenger.app(), "uploads", "configure", seen);
  callFromApp(messenger.app(), "recorder", "status", seen);  // its handler comes later
  callFromApp(messenger.app(), "uploads", "resume", seen);
  answerOn(messenger.runner(), "recorder", seen);
  // Gives a call that slipped past the gate the chance to show itself before the lists are checked
  // for being empty.
  testsupport::drainEvents();
  EXPECT_TRUE(seen.runner.isEmpty());
  EXPECT_TRUE(seen.answers.isEmpty()) << "a held call is neither answered nor failed";
  // The count includes the recorder call, which was sent before its handler existed.
  EXPECT_EQ(gate.heldCount(), 3);

  gate.open();
  // Checked with no event turn in between: open() itself runs the start and delivers the held
  // calls. The answers travel back through the event loop and have to be waited for.
  EXPECT_EQ(seen.runner, (QStringList{"start", "uploads.configure", "recorder.status", "uploads.resume"}));
  ASSERT_TRUE(testsupport::waitUntil([&] { return seen.answers.size() == 3; }));
  EXPECT_EQ(seen.answers, (QStringList{"configure", "status", "resume"}));

  // Open: straight through, and the start never runs again.
  gate.open();
  callFromApp(messenger.app(), "uploads", "later", seen);
  ASSERT_TRUE(testsupport::waitUntil([&] { return seen.answers.size() == 4; }));
  EXPECT_EQ(seen.runner.count("start"), 1);
  EXPECT_EQ(seen.runner.last(), "uploads.later");
}

TEST(ServiceStartGate, HeldCallsWaitForTheStartToEndButNotPastItsWait) {
  struct Case {
    const char* name;
    bool startEnds;  // else it hangs (a keyring that asks for its password)
    std::chrono::milliseconds until;
  };
  const std::vector<Case> cases = {
      {"the start ends at 300 ms", true, 300ms},
      {"the start never ends", false, runner::ServiceStartGate::kStartWait},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnVirtualTime time;
    engine::BinaryMessenger messenger;
    Recorder seen;
    // Keeps the gate's callback, so the test decides when, or whether, the start ends.
    std::function<void()> startDone;
    runner::ServiceStartGate gate([&](std::function<void()> done) {
      seen.runner.append("start");
      startDone = std::move(done);
    });
    gate.holdDeliveries(messenger);
    answerOn(messenger.runner(), "uploads", seen);
    callFromApp(messenger.app(), "uploads", "configure", seen);
    testsupport::drainEvents();
    gate.open();
    callFromApp(messenger.app(), "uploads", "resume", seen);  // during the start
    testsupport::drainEvents();
    EXPECT_EQ(seen.runner, QStringList{"start"});

    // Stops one millisecond short of the moment, at 299 ms in the first case. The gate is not open
    // yet although open() was called, because it counts as open once the start has ended or its
    // wait is over.
    time.clock.advance(c.until - 1ms);
    testsupport::drainEvents();
    EXPECT_FALSE(gate.isOpen());
    time.clock.advance(1ms);
    // In the first case the start ends here, at 300 ms. In the second the clock step before this
    // line has already used up the wait and opened the gate by itself.
    if (c.startEnds) startDone();
    EXPECT_TRUE(gate.isOpen());
    EXPECT_EQ(seen.runner, (QStringList{"start", "uploads.configure", "uploads.resume"}));
    ASSERT_TRUE(testsupport::waitUntil([&] { return seen.answers.size() == 2; }));
    // A late end changes nothing.
    if (!c.startEnds && startDone) startDone();
    // Still the start and two calls: the late `done` neither delivers the calls again nor starts
    // anything.
    EXPECT_EQ(seen.runner.size(), 3);
  }
}

TEST(ServiceStartGate, OpensOnTheTurnAfterTheAppsFirstFrameAndNotBefore) {
  OnVirtualTime time;
  int starts = 0;
  runner::ServiceStartGate gate([&starts](const std::function<void()>& done) {
    ++starts;
    done();
  });
  // The entry succeeds without setting a root widget, so the engine is loaded but has no app view
  // to paint.
  engine::EngineView engine({.entry = [](engine::AppHost*) { return 0; }});
  engine.resize(400, 300);
  // The 2 seconds run on the virtual clock, which stands still until the end of this test, so the
  // frame alone can open the gate.
  gate.openAfterFirstFrame(engine, 2s);

  engine.show();
  testsupport::drainEvents();
  EXPECT_FALSE(gate.isOpen()) << "the engine's own background is no app frame";

  // The app's view: the services must not have started while it paints.
  auto* view = new QLabel(QStringLiteral("library"));
  struct PaintProbe : QObject {
    runner::ServiceStartGate* gate = nullptr;
    int paints = 0;
    bool openDuringPaint = false;
    bool eventFilter(QObject*, QEvent* e) override {
      // The filter runs before the label handles the event, so this is the gate's state as the
      // first paint begins. Later paints raise the count but leave the flag alone.
      if (e->type() == QEvent::Paint && ++paints == 1) openDuringPaint = gate->isOpen();
      return false;
    }
  } probe;
  probe.gate = &gate;
  // Installed before the view goes into the engine, so that its first paint is not missed.
  view->installEventFilter(&probe);
  engine.setRootWidget(view);
  ASSERT_TRUE(testsupport::waitUntil([&] { return gate.isOpen(); }));
  EXPECT_GE(probe.paints, 1);
  EXPECT_FALSE(probe.openDuringPaint);
  EXPECT_EQ(starts, 1);

  // Goes well past the 2 second deadline: a timer left over from it would start the services a
  // second time.
  time.clock.advance(5s);
  EXPECT_EQ(starts, 1) << "the deadline went with the frame";
  EXPECT_EQ(time.clock.pendingTimers(), 0);
}

TEST(ServiceStartGate, WithoutAnAppFrameTheServicesStartAtTheDeadline) {
  OnVirtualTime time;
  Recorder seen;
  runner::ServiceStartGate gate([&seen](const std::function<void()>& done) {
    seen.runner.append("start");
    done();
  });
  // The app library does not load: the engine shows its own error text.
  engine::EngineView engine({.appLibraryPath = QStringLiteral("/nonexistent/libApp.so")});
  // Makes sure that the load really failed, as the rest of the test depends on it.
  ASSERT_FALSE(engine.loadError().isEmpty());
  gate.holdDeliveries(engine.messenger());
  answerOn(engine.runnerMessenger(), "uploads", seen);
  gate.openAfterFirstFrame(engine, 2s);
  engine.show();
  callFromApp(engine.messenger().app(), "uploads", "configure", seen);
  testsupport::drainEvents();

  // 1999 ms leaves the gate shut although the error text has been shown, so that text does not
  // count as an app frame. One more millisecond makes the full 2 seconds.
  time.clock.advance(1999ms);
  EXPECT_FALSE(gate.isOpen());
  EXPECT_TRUE(seen.runner.isEmpty());
  time.clock.advance(1ms);
  EXPECT_TRUE(gate.isOpen());
  // The call made before the deadline was held and comes right after the start.
  EXPECT_EQ(seen.runner, (QStringList{"start", "uploads.configure"}));
  ASSERT_TRUE(testsupport::waitUntil([&] { return seen.answers == QStringList{"configure"}; }));
}

}  // namespace
