/*
 * Exercises account and team actions of a signed-in session against the fake service: saving team
 * settings, scheduling deletion, opening the password page and handing kept uploads to a team.
 * Each test signs in through the real auth provider, then acts on the session's providers and
 * compares local state with the requests the service recorded. The upload test swaps the upload
 * store for a fake that only notes what it was asked to do. It runs a table of cases, each in a
 * session of its own.
 */
#include "SessionHarness.h"
#include "TaskFailure.h"

#include "features/auth/AuthUploadProcessor.h"
#include "features/upload/CacheUploads.h"
#include "services/ApiException.h"
#include "services/AppException.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

namespace sessionit {
namespace {

using testsupport::ScriptedFault;

using sessionsupport::failureOf;

// Stands in for the kept uploads and records calls instead of uploading. Like a list not yet read,
// it reports no uploads until it is loaded, so a caller that skips initialize() sees nothing even
// when kept is 2.
class FakeCacheUploads : public app::CacheUploads {
 public:
  bool hasUploads() const override { return loaded && kept > 0; }
  QCoro::Task<> initialize() override {
    ++initializations;
    loaded = true;
    co_return;
  }
  QCoro::Task<> processUploadsAfterLogin(QWidget*, QString folderId, QString teamId) override {
    // Noted as "folder/team", so one string shows both targets. The widget is ignored, which lets
    // the tests pass null for it.
    processed << folderId + QLatin1Char('/') + teamId;
    co_return;
  }
  int kept = 0;
  bool loaded = false;
  int initializations = 0;
  QStringList processed;
};

class AccountAndTeamTest : public SessionIntegrationTest {
 protected:
  void signIn() {
    const QString email = QStringLiteral("demo@vantrel.test");
    const QString password = QString::fromLatin1(kPassword);
    // A failure here leaves only signIn(), not the test that called it.
    ASSERT_TRUE(QCoro::waitFor(session->authProvider.signIn(email, password)));
    settle();
    // Drops the requests of the sign-in itself, so tests can count just their own.
    service().clearRequests();
  }
};

TEST_F(AccountAndTeamTest, TeamSettingsAreSavedOnTheServiceAndMergedIntoTheSelectedTeam) {
  signIn();
  Session& s = *session;
  const QString teamId = QString::fromLatin1(kDemoTeamId);
  const QJsonObject vocabulary{{"customVocabulary", QJsonArray{"Vantrel", "Northwind"}}};
  QCoro::waitFor(s.teams.updateTeamSettings(vocabulary, teamId));

  const QJsonObject options = s.teams.selectedTeam()->fileOptions;
  EXPECT_EQ(options["customVocabulary"], vocabulary["customVocabulary"]);
  EXPECT_EQ(options["defaultLanguage"].toString(), QStringLiteral("en")) << "other entries are kept";
  // The selected team and its entry in the list must agree after the merge.
  EXPECT_EQ(s.teams.teams().first().fileOptions, options);
  const auto put = requestsTo("PUT", "/v2/team/" + teamId + "/settings");
  ASSERT_EQ(put.size(), 1);
  // Only the changed entry is sent, wrapped in "fileOptions"; "defaultLanguage" is kept locally
  // but not repeated in the request.
  EXPECT_EQ(QJsonDocument::fromJson(put.first()["body"].toString().toUtf8()).object(),
            (QJsonObject{{"fileOptions", vocabulary}}));

  // Another team's settings change nothing here.
  QCoro::waitFor(s.teams.updateTeamSettings(QJsonObject{{"defaultLanguage", "de"}}, QStringLiteral("team_personal_7f3a2c91")));
  EXPECT_EQ(s.teams.selectedTeam()->fileOptions, options);

  // A refusal raises without a status and leaves the local copy alone.
  ScriptedFault forbidden;
  forbidden.method = "PUT";
  // A prefix, so the refusal applies whatever the team id in the path is.
  forbidden.pathPrefix = "/v2/team/";
  forbidden.status = 403;
  service().scriptFault(forbidden);
  const auto failure = failureOf<app::ApiException>(s.teams.updateTeamSettings(QJsonObject{{"x", 1}}, teamId));
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->message(), QStringLiteral("Failed to update team settings"));
  // Although the service answered 403, the exception carries no status, so callers cannot tell
  // refusals apart by it.
  EXPECT_FALSE(failure->statusCode());
  EXPECT_EQ(s.teams.selectedTeam()->fileOptions, options);
}

TEST_F(AccountAndTeamTest, ATeamIdFromTheServiceStaysOneSegmentOfTheSettingsPath) {
  signIn();
  const auto failure =
      failureOf<app::ApiException>(session->auth.updateTeamSettings(QJsonObject{}, QStringLiteral("../account/tag?x=")));
  ASSERT_TRUE(failure);
  const QJsonArray requests = service().requests();
  ASSERT_EQ(requests.size(), 1);
  const QString path = requests.first()["path"].toString();
  EXPECT_TRUE(path.startsWith(QLatin1String("/v2/team/")) && path.endsWith(QLatin1String("/settings"))) << qPrintable(path);
  EXPECT_TRUE(requestsTo("PUT", "/v2/account/tag").isEmpty());
}

TEST_F(AccountAndTeamTest, AccountDeletionIsScheduledAndThePasswordPageOpensInTheBrowser) {
  signIn();
  const QJsonObject schedule = QCoro::waitFor(session->auth.scheduleAccountDeletion());
  EXPECT_FALSE(schedule["deleteRequestedAt"].toString().isEmpty());
  EXPECT_EQ(requestsTo("PUT", "/v2/account/deletion-schedule").size(), 1);

  QCoro::waitFor(session->authProvider.launchPasswordForgot());
  ASSERT_EQ(launcher.opened.size(), 1);
  // The page belongs to the web app under the service's own root; the launcher only records the
  // address.
  EXPECT_EQ(launcher.opened.first().toString(), service().rootUrl().toString() + QStringLiteral("/app/#/password/forgot"));
}

TEST_F(AccountAndTeamTest, KeptUploadsGoToTheSelectedTeamOnceTheSessionIsReady) {
  struct Case {
    const char* name;
    bool signedIn;
    int kept;
    bool teamWithoutId;
    bool afterAuth;  // processUploadsAfterAuth with the list already in memory, else the start-up check
    QStringList processed;
    int initializations;
  };
  const QStringList demoTeam{QStringLiteral("default/team_4b81d0e2")};
  // Uploads are passed on only when someone is signed in, something is kept and the selected team
  // has an id. The start-up check loads the list once in every case, even when not signed in; the
  // call after sign-in relies on the list in memory and loads nothing.
  const std::vector<Case> cases = {
      {"start-up with kept uploads", true, 2, false, false, demoTeam, 1},
      {"start-up with nothing kept", true, 0, false, false, {}, 1},
      {"selected team without an id", true, 2, true, false, {}, 1},
      {"not signed in", false, 2, false, false, {}, 1},
      {"after sign-in, list in memory", true, 2, false, true, demoTeam, 0},
      {"after sign-in, not signed in", false, 2, false, true, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives each case a fresh session. gtest also calls SetUp and TearDown around the whole test,
    // so both must bear running twice in a row.
    SetUp();
    if (c.signedIn) signIn();
    Session& s = *session;
    FakeCacheUploads uploads;
    uploads.kept = c.kept;
    uploads.loaded = c.afterAuth;
    app::TeamProvider* teams = &s.teams;
    // Declared outside the branch so that it outlives the processor, which is given this provider
    // in the case without an id.
    std::unique_ptr<app::TeamProvider> nameless;
    if (c.teamWithoutId) {
      // Removed before the new provider is built on the same preferences, so that no stored team
      // id is there for it to pick up.
      s.preferences.remove(QStringLiteral("cachedTeamId"));
      nameless = std::make_unique<app::TeamProvider>(s.auth, s.preferences);
      nameless->setTeams({app::TeamFromAPI::fromJson(QJsonObject{{"name", "Nameless"}})});
      teams = nameless.get();
    }
    app::AuthUploadProcessor processor(s.appState, s.client, *teams);
    if (c.afterAuth) {
      QCoro::waitFor(processor.processUploadsAfterAuth(nullptr, uploads));
    } else {
      QCoro::waitFor(processor.checkCachedUploadsOnStart(nullptr, uploads));
    }
    EXPECT_EQ(uploads.processed, c.processed);
    EXPECT_EQ(uploads.initializations, c.initializations);
    TearDown();
  }
}

}  // namespace
}  // namespace sessionit
