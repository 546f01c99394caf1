// A pending item's retry uploads its local backup through the real multipart
// client into the fake service: into the item's own team and folder, also
// after the user switched teams, and into the selected team's recents once
// the item's team is gone.
#include "LibraryServiceTest.h"

#include "engine/BinaryMessenger.h"
#include "features/library/LibraryProvider.h"
#include "features/library/pending/PendingItemRetry.h"
#include "features/recording/PendingItemUploadHelper.h"
#include "features/team/TeamProvider.h"
#include "native/RecordingRecoveryClient.h"
#include "services/AuthCallbackRelay.h"
#include "services/AuthService.h"
#include "services/Preferences.h"
#include "services/UrlLauncher.h"
#include "services/models/TeamFromAPI.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using app::PendingItem;
using app::PendingItemState;
using namespace librarytest;

namespace {

// Stands in for the launcher that AuthService takes, and reports each attempt to open a page as
// failed.
class NoBrowser : public app::UrlLauncher {
 public:
  bool openUrl(const QUrl&) override { return false; }
};

// The bodies finish at once, so a retry that awaits its tracking goes straight on and no events
// are sent.
class SilentAnalytics : public app::RetryAnalytics {
 public:
  QCoro::Task<> trackRetryStarted(PendingItem, QString) override { co_return; }
  QCoro::Task<> trackRetrySuccess(QString, PendingItem, QString, QString) override { co_return; }
  QCoro::Task<> trackRetryFailed(QString, QString, PendingItem, QString, std::optional<QString>,
                                 std::optional<QString>) override {
    co_return;
  }
};

// Goes through the wire form, with an _id that differs from the teamId, so mixing up the two would
// show in the upload path.
app::TeamFromAPI team(const QString& teamId, const QString& name) {
  return app::TeamFromAPI::fromJson(
      QJsonObject{{"_id", "id_" + teamId}, {"teamId", teamId}, {"name", name}, {"createdAt", "2024-01-08T09:12:44Z"}});
}

class PendingRetryService : public LibraryServiceTest {};

}  // namespace

TEST_F(PendingRetryService, RetryUploadsIntoTheItemsOwnTeamOrTheSelectedTeamsRecents) {
  struct Case {
    const char* name;
    QString itemTeam;
    QString itemFolder;
    QList<app::TeamFromAPI> teams;  // the user's teams; the last one is selected
    QString expectedScope;          // "<team>/<folder>" of the upload
  };
  const std::vector<Case> cases = {
      {"after a switch to another team", kTeam, "fld_standups", {team(kTeam, "Demo"), team("team_second", "Second")},
       QString(kTeam) + "/fld_standups"},
      {"the item's team is gone", "team_left", "fld_old", {team(kTeam, "Demo"), team("team_second", "Second")},
       "team_second/recents"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log carries over from the case before, and the expected count of one init request holds
    // only if it starts empty.
    service().clearRequests();
    QTemporaryDir dir;
    const QString backup = dir.filePath("take.m4a");
    QFile file(backup);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(3000, 'a'));
    // Closing writes out buffered data, so the upload finds all 3000 bytes. The directory lives
    // until the end of the loop body, past the retry that reads the file.
    file.close();

    // Each object here is handed to a later one, so the order builds dependencies first and
    // destroys them last.
    NoBrowser browser;
    app::AuthCallbackRelay relay;
    app::AuthService auth(api(), browser, relay);
    app::TeamProvider teams(auth, *prefs.store);
    teams.setTeams(c.teams);
    // Selects team_second in both cases. In the first, the upload must still follow the item's own
    // team; in the second, that team is not in the list, so the selected team's recents take over
    // and fld_old is dropped.
    run(teams.setSelectedTeamspace(c.teams.last().teamId));
    app::LibraryProvider library(*prefs.store, &api());
    engine::BinaryMessenger messenger;  // no runner: no segment backup to rebuild
    app::PendingItemRetry retry(
        library, teams,
        app::PendingItemRetry::Services{std::make_unique<app::RecordingRecoveryClient>(messenger.app()),
                                        std::make_unique<app::PendingItemUploadHelper>(api()),
                                        std::make_unique<SilentAnalytics>()},
        [](const QString&, bool) {});

    PendingItem item = makePendingItem("rec_" + c.itemTeam, PendingItemState::failed);
    item.teamId = c.itemTeam;
    item.folderId = c.itemFolder;
    item.displayName = "Standup";
    item.localBackupPath = backup;
    library.addPendingItem(item);
    run(retry.retry(item));

    const QJsonArray inits = requestsTo("/v2/files/upload/multipart/init/");
    // Guards the access to the first element on the next line.
    ASSERT_EQ(inits.size(), 1);
    EXPECT_EQ(inits[0]["path"].toString(), "/v2/files/upload/multipart/init/" + c.expectedScope);
    // The closing slash makes the folder name match as a whole, so a folder whose name merely
    // begins the same would not count.
    const QJsonArray finals = requestsTo("/v2/files/upload/multipart/finalize/" + c.expectedScope + "/");
    EXPECT_EQ(finals.size(), 1);
    EXPECT_FALSE(library.getPendingItem(item.id).has_value()) << "the new file replaced the item";
    ASSERT_FALSE(library.files().data.isEmpty());
    // The file is listed under the item's display name with the backup's extension, not under the
    // backup's own name, take.m4a.
    EXPECT_EQ(library.files().data.first().name, "Standup.m4a");
  }
}
