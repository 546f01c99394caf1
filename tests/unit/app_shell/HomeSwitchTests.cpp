// What the home view shows: the permissions outcome (remembered for the
// process, reset by the configuration) and then the load status and team.
#include "FakePermissions.h"
#include "LogCapture.h"
#include "SessionTestKit.h"

#include "features/shell/AdaptiveAppContent.h"
#include "features/desktop_integration/PermissionsOnboardingScreen.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

using app::AdaptiveAppContent;
using app::RequestStatus;
using Content = AdaptiveAppContent::Content;

namespace {

TEST(HomeSwitch, ChoosesTheScreenFromPermissionsStatusAndTeam) {
  struct Case {
    const char* name;
    bool checkDone;
    bool needsOnboarding;
    RequestStatus status;
    std::optional<QString> teamId;
    Content expected;
  };
  const std::vector<Case> cases = {
      {"check still running", false, false, RequestStatus::succeeded, "t1", Content::checkingPermissions},
      {"onboarding needed", true, true, RequestStatus::succeeded, "t1", Content::onboarding},
      {"idle", true, false, RequestStatus::idle, std::nullopt, Content::loading},
      {"pending", true, false, RequestStatus::pending, "t1", Content::loading},
      {"succeeded with a team", true, false, RequestStatus::succeeded, "t1", Content::library},
      {"succeeded without a team", true, false, RequestStatus::succeeded, std::nullopt, Content::signIn},
      {"succeeded with an empty team id", true, false, RequestStatus::succeeded, "", Content::signIn},
      {"failed", true, false, RequestStatus::failed, "t1", Content::signIn},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AdaptiveAppContent::chooseContent(c.checkDone, c.needsOnboarding, c.status, c.teamId), c.expected)
        << c.name;
  }
}

class PermissionsCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { AdaptiveAppContent::forgetOnboardingOutcome(); }
  void TearDown() override {
    AdaptiveAppContent::forgetOnboardingOutcome();
    sessiontest::initializeConfig(baseUrl());
  }
  static QString baseUrl() { return QStringLiteral("http://127.0.0.1:%1/v2").arg(sessiontest::closedLoopbackPort()); }

  sessiontest::VirtualTime time;
  sessiontest::LogCapture log;
};

TEST_F(PermissionsCheckTest, DecidesTheOnboardingAndRemembersItForTheProcess) {
  struct Case {
    const char* name;
    bool completedEarlier;
    bool resetAsked;
    QVariantMap granted;
    Content expected;
    int expectedChecks;
    int expectedResets;
  };
  const QVariantMap all{{"microphone", true}, {"screenCapture", true}, {"accessibility", true}};
  const QVariantMap noScreen{{"microphone", true}, {"screenCapture", false}, {"accessibility", true}};
  const QVariantMap noAccessibilityEntry{{"microphone", true}, {"screenCapture", true}};
  const QVariantMap failedCheck{{"microphone", false}, {"screenCapture", false}, {"accessibility", false}};
  const std::vector<Case> cases = {
      {"all granted, onboarding never completed", false, false, all, Content::loading, 1, 0},
      {"completed earlier: no check at all", true, false, noScreen, Content::loading, 0, 0},
      {"completed earlier but reset asked, all granted", true, true, all, Content::loading, 1, 1},
      {"completed earlier but reset asked, one missing", true, true, noScreen, Content::onboarding, 1, 1},
      {"screen capture missing", false, false, noScreen, Content::onboarding, 1, 0},
      {"an absent entry counts as missing", false, false, noAccessibilityEntry, Content::onboarding, 1, 0},
      {"a failed check: every permission missing", false, false, failedCheck, Content::onboarding, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AdaptiveAppContent::forgetOnboardingOutcome();
    sessiontest::ScopedEnv reset("RESET_PERMISSIONS_ONBOARDING", c.resetAsked ? "true" : "false");
    sessiontest::initializeConfig(baseUrl());
    FakePermissions permissions;
    permissions.completed = c.completedEarlier;
    permissions.granted = c.granted;
    AdaptiveAppContent home({}, permissions);
    EXPECT_EQ(home.content(), c.expected);
    // The onboarding screen runs one check of its own.
    EXPECT_EQ(permissions.checks, c.expectedChecks + (c.expected == Content::onboarding ? 1 : 0));
    EXPECT_EQ(permissions.resets, c.expectedResets);
    EXPECT_EQ(AdaptiveAppContent::rememberedOnboardingOutcome(), c.expected == Content::onboarding);
  }
}

TEST_F(PermissionsCheckTest, ALaterHomeViewTakesTheRememberedOutcomeAndContinueLeavesIt) {
  sessiontest::initializeConfig(baseUrl());
  FakePermissions first;
  first.granted = {{"microphone", false}, {"screenCapture", true}, {"accessibility", true}};
  {
    AdaptiveAppContent home({}, first);
    ASSERT_EQ(home.content(), Content::onboarding);
  }
  // Granted by now, but the process already knows its answer.
  FakePermissions second;
  AdaptiveAppContent home({}, second);
  ASSERT_EQ(home.content(), Content::onboarding);
  EXPECT_EQ(second.checks, 1) << "only the screen's own check";

  auto* onboarding = qobject_cast<app::PermissionsOnboardingScreen*>(home.contentWidget());
  ASSERT_NE(onboarding, nullptr);
  auto* button = onboarding->findChild<QAbstractButton*>("permissionsContinueButton");
  ASSERT_NE(button, nullptr);
  home.resize(900, 700);
  home.show();
  EXPECT_EQ(button->text(), "Continue to Vantrel");
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(second.marks, 1);
  EXPECT_EQ(home.content(), Content::loading);
  EXPECT_EQ(AdaptiveAppContent::rememberedOnboardingOutcome(), true);
}

}  // namespace
