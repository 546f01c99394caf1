/*
 * Checks how TeamProvider picks the selected team and remembers it. setTeams() keeps a team that
 * is already selected, else takes the remembered one, else the first of the list. It only reads
 * the stored id, while setSelectedTeamspace() writes it. A second provider on the same in-memory
 * preferences plays the part of a restarted app.
 */
#include "LogCapture.h"
#include "SessionTestKit.h"
#include "TaskFailure.h"
#include "features/team/TeamProvider.h"
#include "services/ApiClient.h"
#include "services/AppException.h"
#include "services/AuthCallbackRelay.h"
#include "services/AuthService.h"
#include "services/Preferences.h"
#include "services/UrlLauncher.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

namespace {

using app::TeamFromAPI;
using app::TeamProvider;

// The two ids differ on purpose, "id_team_a" against "team_a", so code that mixed them up would
// fail the comparisons.
TeamFromAPI team(const QString& teamId, const QString& name) {
  return TeamFromAPI::fromJson(QJsonObject{{"_id", "id_" + teamId}, {"teamId", teamId}, {"name", name},
                                           {"createdAt", "2024-01-08T09:12:44Z"}});
}

// The failure a task ended with, if it is of type E.
using sessionsupport::failureOf;

// Needed only to build AuthService; no test here opens a page.
class NoBrowser : public app::UrlLauncher {
 public:
  bool openUrl(const QUrl&) override { return false; }
};

class TeamSelectionTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sessiontest::initializeConfig(QStringLiteral("http://127.0.0.1:%1/v2").arg(sessiontest::closedLoopbackPort()));
  }
  // The provider refers to the fixture's preferences, so it must not outlive them; as a local of
  // the test it goes first.
  std::unique_ptr<TeamProvider> newProvider() { return std::make_unique<TeamProvider>(auth, *preferences); }

  sessiontest::LogCapture log;
  std::unique_ptr<app::Preferences> preferences = app::Preferences::inMemory();
  app::ApiClient client;
  NoBrowser browser;
  app::AuthCallbackRelay relay;
  app::AuthService auth{client, browser, relay};
  // The order matters: team_a comes first and is the one chosen when nothing else decides.
  const QList<TeamFromAPI> teamsAB{team("team_a", "A"), team("team_b", "B")};
};

TEST_F(TeamSelectionTest, ANewListSelectsTheRememberedTeamElseTheFirst) {
  struct Case {
    const char* name;
    std::optional<QString> cachedTeamId;
    QList<TeamFromAPI> teams;
    std::optional<QString> selected;
    bool warned;
  };
  const std::vector<Case> cases = {
      {"nothing remembered", std::nullopt, teamsAB, QStringLiteral("team_a"), false},
      {"remembered team found", QStringLiteral("team_b"), teamsAB, QStringLiteral("team_b"), false},
      {"remembered team missing", QStringLiteral("team_gone"), teamsAB, QStringLiteral("team_a"), true},
      {"empty list", QStringLiteral("team_b"), {}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The store is shared by all cases, so an id left by the one before has to go.
    preferences->clear();
    // Stored before the provider is made, as it would be when the app starts.
    if (c.cachedTeamId) preferences->setString(QStringLiteral("cachedTeamId"), *c.cachedTeamId);
    log.clear();
    auto provider = newProvider();
    QSignalSpy changed(provider.get(), &TeamProvider::changed);
    provider->setTeams(c.teams);
    // One signal for each new list, also when the list is empty and nothing gets selected.
    EXPECT_EQ(changed.count(), 1);
    // No selection is turned into an empty optional, so the case with an empty list can be
    // compared without following a null.
    EXPECT_EQ(provider->selectedTeam() ? std::optional(provider->selectedTeam()->teamId) : std::nullopt, c.selected);
    EXPECT_EQ(log.has(QStringLiteral("⚠️ Cached team not found, using first team: A")), c.warned);
    EXPECT_EQ(preferences->getString(QStringLiteral("cachedTeamId")), c.cachedTeamId) << "setTeams writes nothing";
  }
}

TEST_F(TeamSelectionTest, ASelectionIsRememberedAcrossARestartAndKeptWhenTheListChanges) {
  auto provider = newProvider();
  provider->setTeams(teamsAB);
  // Waits for the end of the selection, so the id is stored before the next line reads it.
  QCoro::waitFor(provider->setSelectedTeamspace(QStringLiteral("team_b")));
  EXPECT_EQ(preferences->getString(QStringLiteral("cachedTeamId")), QStringLiteral("team_b"));

  // The new list lacks team_b, yet the selection must not fall back to team_a.
  provider->setTeams({team("team_a", "A")});
  EXPECT_EQ(provider->selectedTeam()->teamId, QStringLiteral("team_b")) << "a selected team stays selected";

  // Shares nothing with the first provider but the preferences, and knows the id before it has a
  // list.
  auto restarted = newProvider();
  EXPECT_EQ(restarted->cachedTeamId(), QStringLiteral("team_b"));
  restarted->setTeams(teamsAB);
  EXPECT_EQ(restarted->selectedTeam()->name, QStringLiteral("B"));
}

TEST_F(TeamSelectionTest, SelectingAnUnknownTeamFailsAndChangesNothing) {
  auto provider = newProvider();
  provider->setTeams(teamsAB);
  // The failure comes back as a copy, so it can be read after the task is gone; it is empty if the
  // selection succeeded.
  const auto failure = failureOf<app::AppException>(provider->setSelectedTeamspace(QStringLiteral("team_x")));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message(), QStringLiteral("Team not found: team_x"));
  // Still the choice made by setTeams().
  EXPECT_EQ(provider->selectedTeam()->teamId, QStringLiteral("team_a"));
  // setTeams() stores nothing, so a key found here could only come from the failed selection.
  EXPECT_FALSE(preferences->containsKey(QStringLiteral("cachedTeamId")));
  EXPECT_TRUE(log.has(QStringLiteral("❌ Error selecting team")));
}

}  // namespace
