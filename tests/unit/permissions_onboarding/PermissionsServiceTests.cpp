// PermissionsService against fake runner handlers on the real channels: how
// each answer becomes the permission map or a boolean, the order of the
// calls, the accessibility request's pause, and the onboarding preference.
#include "FakePermissionsRunner.h"
#include "SessionTestKit.h"
#include "TestWait.h"

#include "features/desktop_integration/PermissionsService.h"
#include "services/Preferences.h"

#include <QCoroTask>

#include <gtest/gtest.h>

#include <optional>

namespace {

using engine::MethodResponse;
using namespace std::chrono_literals;

// The order of the members matters. The runner takes the messenger and the service takes both the
// messenger's channel and the store, so each has to be built before its user. Destruction runs the
// other way round, and the service goes before the things it was given.
struct ServiceFixture {
  explicit ServiceFixture(bool withWindowControl = true) : runner(messenger, withWindowControl) {}

  engine::BinaryMessenger messenger;
  FakePermissionsRunner runner;
  std::unique_ptr<app::Preferences> store = app::Preferences::inMemory();
  app::PermissionsService service{&messenger.app(), *store};
};

// Puts the map on one line in a fixed key order, so a case can state its result as plain text. The
// type is checked first because toBool() would turn a missing key into false: a map holding only a
// true microphone gives "microphone=true screenCapture=absent accessibility=absent", which does
// not match an expected "=false".
QString granted(const QVariantMap& map) {
  QStringList out;
  for (const char* key : {"microphone", "screenCapture", "accessibility"}) {
    const QVariant v = map.value(QLatin1String(key));
    out << QStringLiteral("%1=%2").arg(QLatin1String(key),
                                       v.typeId() == QMetaType::Bool ? (v.toBool() ? "true" : "false") : "absent");
  }
  return out.join(QLatin1Char(' '));
}

MethodResponse ok(QVariant value) { return MethodResponse::success(std::move(value)); }

// The three values come from three calls: the microphone from the first map, accessibility from
// window control, the screen from its own check. An empty answer to one of the later two makes
// only that value false. An error, a wrong type or a missing handler at any step makes all three
// false, even when earlier steps had answered true.
TEST(PermissionsServiceCheck, RunnerAnswersBecomeThePermissionMap) {
  const QVariantMap allThree{{"microphone", true}, {"screenCapture", true}, {"accessibility", true}};
  struct Case {
    const char* name;
    MethodResponse check;          // "checkPermissions" / "checkPermissionsWithRefresh"
    MethodResponse accessibility;  // window control "checkAccessibilityPermissions"
    MethodResponse screen;         // "checkScreenCapturePermissionSimple"
    bool windowControl;
    const char* expected;
    // Empty when the first answer already ends the check, and also when there is no window-control
    // handler to record the second call. The prefix is "p:" for permission calls and "w:" for
    // window control.
    QStringList calls;  // after the first call
  };
  // Accessibility is asked before the screen, so a wrong type there leaves only the first of these
  // two in the list.
  const QStringList all{"w:checkAccessibilityPermissions", "p:checkScreenCapturePermissionSimple"};
  const std::vector<Case> cases = {
      {"all granted", ok(allThree), ok(true), ok(true), true,
       "microphone=true screenCapture=true accessibility=true", all},
      {"only the map's microphone is read", ok(QVariantMap{{"microphone", true}, {"screenCapture", false}, {"accessibility", false}}),
       ok(true), ok(true), true, "microphone=true screenCapture=true accessibility=true", all},
      {"a map without microphone", ok(QVariantMap{{"screenCapture", true}, {"accessibility", true}}), ok(true), ok(false),
       true, "microphone=false screenCapture=false accessibility=true", all},
      {"no answer to the check", ok(QVariant()), ok(true), ok(true), true,
       "microphone=false screenCapture=false accessibility=false", {}},
      {"the check answers a list", ok(QVariantList{true}), ok(true), ok(true), true,
       "microphone=false screenCapture=false accessibility=false", {}},
      {"a text for the map's microphone", ok(QVariantMap{{"microphone", "yes"}}), ok(true), ok(true), true,
       "microphone=false screenCapture=false accessibility=false", {}},
      {"the check fails", MethodResponse::error("PROBE", "no"), ok(true), ok(true), true,
       "microphone=false screenCapture=false accessibility=false", {}},
      {"a text where the accessibility boolean is due", ok(allThree), ok("yes"), ok(true), true,
       "microphone=false screenCapture=false accessibility=false", {"w:checkAccessibilityPermissions"}},
      {"no window-control handler", ok(allThree), ok(true), ok(true), false,
       "microphone=false screenCapture=false accessibility=false", {}},
      {"the screen check answers nothing", ok(allThree), ok(true), ok(QVariant()), true,
       "microphone=true screenCapture=false accessibility=true", all},
      {"no answer to the accessibility check", ok(allThree), ok(QVariant()), ok(true), true,
       "microphone=true screenCapture=true accessibility=false", all},
      {"the screen check is not implemented", ok(allThree), ok(true), MethodResponse::notImplemented(), true,
       "microphone=false screenCapture=false accessibility=false", all},
      {"a number where the screen boolean is due", ok(allThree), ok(true), ok(1), true,
       "microphone=false screenCapture=false accessibility=false", all},
  };
  for (const Case& c : cases) {
    // Both entry points have to treat the answers alike, so the 13 cases make 26 runs. Each run
    // gets a new fixture, which keeps the recorded calls of one run out of the next.
    for (const bool refresh : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (refresh ? " (with refresh)" : ""));
      ServiceFixture f(c.windowControl);
      const QString first = refresh ? QStringLiteral("checkPermissionsWithRefresh") : QStringLiteral("checkPermissions");
      // The handlers hold references to the case. That works because the fixture is declared
      // inside the loop body and is gone before the case is.
      f.runner.answers[first] = [&] { return c.check; };
      f.runner.answers["checkAccessibilityPermissions"] = [&] { return c.accessibility; };
      f.runner.answers["checkScreenCapturePermissionSimple"] = [&] { return c.screen; };
      const QVariantMap map =
          QCoro::waitFor(refresh ? f.service.checkPermissionsWithRefresh() : f.service.checkPermissions());
      EXPECT_EQ(granted(map), QString::fromLatin1(c.expected));
      // The whole list is compared, so an extra, missing or swapped call fails, and so does a
      // refresh that goes out under the plain method name.
      EXPECT_EQ(f.runner.calls, QStringList{QStringLiteral("p:") + first} + c.calls) << "one after the other, in order";
    }
  }
}

// Only a real boolean true counts as granted. The text "true" gives false, so the answer must not
// be converted loosely, and errors come back as false instead of being thrown.
TEST(PermissionsServiceRequests, EachBooleanAnswerOrItsFailureValue) {
  struct Answer {
    const char* name;
    MethodResponse response;
    bool expected;
  };
  const std::vector<Answer> answers = {
      {"true", ok(true), true},
      {"false", ok(false), false},
      {"nothing", ok(QVariant()), false},
      {"a text", ok("true"), false},
      {"an error", MethodResponse::error("DENIED", "no"), false},
      {"not implemented", MethodResponse::notImplemented(), false},
  };
  using Operation = QCoro::Task<bool> (app::PermissionsService::*)();
  // The name serves both as the key of the scripted answer and as the expected call, so it has to
  // match the channel method that the paired member function invokes.
  const std::vector<std::pair<const char*, Operation>> operations = {
      {"requestMicrophonePermission", &app::PermissionsService::requestMicrophonePermission},
      {"requestScreenCapturePermission", &app::PermissionsService::requestScreenCapturePermission},
      {"forceRefreshScreenCapturePermission", &app::PermissionsService::forceRefreshScreenCapturePermission},
  };
  for (const auto& [method, operation] : operations) {
    for (const Answer& a : answers) {
      SCOPED_TRACE(std::string(method) + ": " + a.name);
      ServiceFixture f;
      f.runner.answers[method] = [&] { return a.response; };
      // The inner parentheses are required, because a call binds more tightly than the member
      // pointer operator.
      EXPECT_EQ(QCoro::waitFor((f.service.*operation)()), a.expected);
      // Exactly one call, also after an error or an empty answer: a failed request is not
      // repeated.
      EXPECT_EQ(f.runner.calls, QStringList{QStringLiteral("p:") + method});
      EXPECT_FALSE(f.runner.arguments[method].isValid()) << "no arguments";
    }
  }
  // Without a runner at all.
  std::unique_ptr<app::Preferences> store = app::Preferences::inMemory();
  // With a null messenger the calls must still finish. The map keeps its three keys, each false,
  // so callers need no special case for it.
  app::PermissionsService alone(nullptr, *store);
  EXPECT_FALSE(QCoro::waitFor(alone.requestAccessibilityPermission()));
  EXPECT_EQ(granted(QCoro::waitFor(alone.checkPermissions())), "microphone=false screenCapture=false accessibility=false");
}

// The service prompts, waits 500 ms and checks once. A grant at 400 ms is seen by that check; one
// at 2 s comes too late, since nothing asks again. A prompt that fails ends the request without a
// check.
TEST(PermissionsServiceRequests, AccessibilityIsCheckedHalfASecondAfterThePrompt) {
  struct Case {
    const char* name;
    // Without a value the grant never comes. The failing prompts use 0 ms so that trust is on its
    // way at once: their false result then stems from the failure and not from a missing grant.
    std::optional<std::chrono::milliseconds> grantAfter;  // after the prompt was asked for
    MethodResponse prompt;
    bool expected;
    QStringList calls;
  };
  const QStringList both{"w:requestAccessibilityPermissions", "w:checkAccessibilityPermissions"};
  const std::vector<Case> cases = {
      {"granted at 400 ms", 400ms, ok(QVariant()), true, both},
      {"granted at 2 s", 2000ms, ok(QVariant()), false, both},
      {"never granted", std::nullopt, ok(QVariant()), false, both},
      {"the prompt fails", 0ms, MethodResponse::error("FAILED"), false, {"w:requestAccessibilityPermissions"}},
      {"no prompt method", 0ms, MethodResponse::notImplemented(), false, {"w:requestAccessibilityPermissions"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared first and so destroyed last, because the grant timer and the prompt handler use its
    // clock.
    sessiontest::VirtualTime time;
    ServiceFixture f;
    bool trusted = false;
    // Kept outside the handler that starts it, so that the timer lives on after the handler has
    // returned.
    timing::ClockTimer grant;
    f.runner.answers["requestAccessibilityPermissions"] = [&] {
      if (c.grantAfter) grant = time.clock.singleShot(*c.grantAfter, [&] { trusted = true; });
      return c.prompt;
    };
    // Reads the flag when the check arrives, not when the handler is installed, so the moment of
    // the grant decides the answer.
    f.runner.answers["checkAccessibilityPermissions"] = [&] { return ok(trusted); };
    std::optional<bool> result;
    // The request runs as a coroutine of its own because waitFor() would block here while the test
    // still has to move the clock. The lambda captures nothing: its object dies at the end of this
    // statement, and captures would dangle once the coroutine is suspended. The references passed
    // as parameters point to locals that outlast it.
    [](app::PermissionsService& s, std::optional<bool>& out) -> QCoro::Task<> {
      auto asking = s.requestAccessibilityPermission();
      out = co_await asking;
    }(f.service, result);
    // Delivers the prompt's answer first, so that the service has begun its pause before the clock
    // moves. Otherwise the 499 ms would not be measured against that pause.
    testsupport::drainEvents();
    time.clock.advance(499ms);
    testsupport::drainEvents();
    EXPECT_EQ(f.runner.calls.count("w:checkAccessibilityPermissions"), 0) << "no check before 500 ms";
    // The first step takes the clock from 499 to 599 ms and past the check. The limit of 30 steps,
    // 3499 ms in all, turns an answer that never comes into a failed assertion instead of a hang.
    // Failed prompts have their result already and skip the loop.
    for (int step = 0; step < 30 && !result; ++step) {
      time.clock.advance(100ms);
      testsupport::drainEvents();
    }
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, c.expected);
    EXPECT_EQ(f.runner.calls, c.calls);
  }
}

TEST(PermissionsServiceSettings, OpensThePaneByNameAndSwallowsFailures) {
  for (const char* pane : {"microphone", "screenCapture", "accessibility"}) {
    SCOPED_TRACE(pane);
    ServiceFixture f;
    // The returned optional carries the failure, so an empty one means that the call went through.
    EXPECT_EQ(QCoro::waitFor(f.service.openSystemSettings(QString::fromLatin1(pane))), std::nullopt);
    EXPECT_EQ(f.runner.arguments["openSystemSettings"].toMap(), (QVariantMap{{"type", QString::fromLatin1(pane)}}));
  }
  ServiceFixture failing;
  failing.runner.answers["openSystemSettings"] = [] { return MethodResponse::error("BROKEN"); };
  EXPECT_TRUE(QCoro::waitFor(failing.service.openSystemSettings("microphone")).has_value())
      << "a failure is no exception: the caller only hears that nothing opened";
}

// The service has no messenger here, so the onboarding state can depend on the store alone.
TEST(PermissionsServicePreference, OnboardingCompletionIsOnePreference) {
  std::unique_ptr<app::Preferences> store = app::Preferences::inMemory();
  app::PermissionsService service(nullptr, *store);
  EXPECT_FALSE(QCoro::waitFor(service.hasCompletedOnboarding())) << "never written";
  QCoro::waitFor(service.markOnboardingComplete());
  EXPECT_TRUE(QCoro::waitFor(service.hasCompletedOnboarding()));
  EXPECT_EQ(store->getBool("permissions_onboarding_complete"), true);
  QCoro::waitFor(service.resetOnboardingState());
  EXPECT_FALSE(QCoro::waitFor(service.hasCompletedOnboarding()));
  // hasCompletedOnboarding() is false for a missing key as well as for a stored false, so only the
  // store can tell the two apart.
  EXPECT_FALSE(store->containsKey("permissions_onboarding_complete")) << "removed, not set to false";
}

}  // namespace
