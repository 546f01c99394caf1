// The folder icon sheet and the folders sheet against the fake service:
// the tag save, the user record, the folder list, open, rename and delete.
#include "LibraryServiceTest.h"

#include "services/models/FolderIds.h"
#include "features/library/LibraryProvider.h"
#include "features/library/widgets/FolderIconSheet.h"
#include "features/library/widgets/FoldersSheet.h"
#include "features/settings/SettingsProvider.h"
#include "features/tags/TagsProvider.h"
#include "features/team/TeamProvider.h"
#include "services/AuthCallbackRelay.h"
#include "services/AuthService.h"
#include "services/Preferences.h"
#include "services/TagsService.h"
#include "services/UrlLauncher.h"
#include "services/models/TeamFromAPI.h"
#include "services/models/UserSettings.h"
#include "widgets/ThemeController.h"

#include <QAbstractButton>
#include <QJsonDocument>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace librarytest;
using namespace std::chrono_literals;
using app::FolderIconSheet;
using app::FoldersSheet;

// Stands in for the launcher AuthService needs, and reports failure so that no test opens a real
// browser.
class NoBrowser : public app::UrlLauncher {
 public:
  bool openUrl(const QUrl&) override { return false; }
};

// Builds the real providers that both sheets take on top of the base fixture's API client, so a
// sheet's action runs through to the fake service. The window is the parent of the sheets and the
// place where toasts are looked for.
class FolderSheetsTest : public LibraryServiceTest {
 protected:
  void SetUp() override {
    // The theme controller is one instance shared by the whole process, so each test sets it to a
    // known state.
    app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
    window = std::make_unique<QWidget>();
    window->resize(1000, 800);
    window->show();
    service().clearRequests();
  }
  void TearDown() override {
    // Deleting the window also deletes the sheets created with new. The loop is then run while the
    // providers still exist, so late deletions and callbacks do not outlive them.
    window.reset();
    settle();
  }
  void signIn(std::optional<QString> folderIcons) {
    QJsonObject tags;
    // With nullopt the key is left out altogether, which is the "no tag" state and not an empty
    // text.
    if (folderIcons) tags.insert("folder_icons", *folderIcons);
    settings.setUserSettings(app::UserSettings::fromJson(
        QJsonObject{{"_id", "usr_7f3a2c91"}, {"email", "demo@vantrel.test"}, {"tags", tags}}));
  }
  void selectTeam() {
    // The list is filled before the selection, so the id selected next names a team the provider
    // holds.
    teams.setTeams({app::TeamFromAPI::fromJson(QJsonObject{
        {"_id", "id_team"}, {"teamId", kTeam}, {"name", "Demo"}, {"createdAt", "2024-01-08T09:12:44Z"}})});
    run(teams.setSelectedTeamspace(kTeam));
  }
  static void settle(int rounds = 20) {
    for (int i = 0; i < rounds; ++i) {
      // processEvents alone does not carry out deleteLater requests, so they are sent explicitly
      // in each round.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
  }
  // Runs the event loop until `done` or 5 s.
  template <typename F>
  static bool waitFor(F done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // The condition is asked once more, so a timeout returns its real state and a change in the
    // last turn still counts.
    return done();
  }
  // Matches the full text of a label anywhere under the window, whether or not the label is
  // visible at that moment.
  bool toastShown(const QString& text) const {
    for (auto* label : window->findChildren<QLabel*>()) {
      if (label->text() == text) return true;
    }
    return false;
  }
  QList<QJsonObject> tagPosts() {
    QList<QJsonObject> out;
    for (const QJsonValue& r : requestsTo("/v2/account/tag")) {
      // The service records a body as text, so it is parsed again here. Other methods on the same
      // route are left out.
      if (r["method"].toString() == "POST") out << QJsonDocument::fromJson(r["body"].toString().toUtf8()).object();
    }
    return out;
  }
  app::Folder folder(const QString& id, const QString& name = QStringLiteral("Customer calls")) {
    app::Folder f;
    f.id = id;
    f.name = name;
    f.teamId = QString::fromLatin1(kTeam);
    return f;
  }
  FoldersSheet::Services services() { return {library, teams, tagsProvider, settings}; }
  // Returns a copy, and a default Row when the id is not listed, so a missing row shows up as
  // default values and not as a crash.
  FoldersSheet::Row rowOf(const FoldersSheet& sheet, const QString& id) {
    for (const auto& r : sheet.rows()) {
      if (r.id == id) return r;
    }
    return {};
  }

  // The order of these members matters: each one takes references to those above it, and C++
  // destroys them from the bottom up.
  NoBrowser browser;
  app::AuthCallbackRelay relay;
  app::AuthService auth{api(), browser, relay};
  app::TeamProvider teams{auth, app::Preferences::shared()};
  app::LibraryProvider library{app::Preferences::shared(), &api()};
  app::TagsService tagsService{api()};
  app::TagsProvider tagsProvider{tagsService};
  app::SettingsProvider settings{{.rest = api()}};
  std::unique_ptr<QWidget> window;
};

// ---- folder icon sheet ----

TEST_F(FolderSheetsTest, SavingAnIconWritesTheTagAndTheLocalRecordThenCloses) {
  signIn(std::nullopt);
  int changed = 0;
  int closes = 0;
  // The window owns the sheet, so the test never deletes it, even after closeRequested.
  auto* sheet = new FolderIconSheet(folder("fld_2d9e6a10"), tagsProvider, settings, [&] { ++changed; }, window.get());
  QObject::connect(sheet, &FolderIconSheet::closeRequested, [&] { ++closes; });
  EXPECT_EQ(sheet->selectedIcon(), "Folder");
  EXPECT_EQ(sheet->selectedCell(), 0);
  // A click only changes the choice. Nothing is sent until save() runs.
  QTest::mouseClick(sheet->findChild<QAbstractButton*>("folderIcon_Video"), Qt::LeftButton);
  EXPECT_EQ(sheet->selectedCell(), 1);
  run(sheet->save());
  ASSERT_EQ(tagPosts().size(), 1);
  // The tag's value is JSON text inside a string, not a nested object, so the exact characters are
  // compared.
  EXPECT_EQ(tagPosts().first(), (QJsonObject{{"key", "folder_icons"}, {"value", R"({"fld_2d9e6a10":"Video"})"}}));
  // The local record must hold the same text as the request, since nothing reads the user again
  // after the save.
  EXPECT_EQ(settings.user()->tags.value("folder_icons"), R"({"fld_2d9e6a10":"Video"})");
  EXPECT_TRUE(toastShown("Folder icon updated successfully"));
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(changed, 1);
  EXPECT_FALSE(sheet->isSaving());
}

TEST_F(FolderSheetsTest, SavingTheStoredIconSendsNothingAndStillSucceeds) {
  // This text is already in the written form and the choice is not changed, so the text after
  // saving equals the stored one and no request is needed. The toast and the callback still come.
  signIn(QStringLiteral(R"({"fld_2d9e6a10":"Mic","fld_b":"Home"})"));
  int changed = 0;
  auto* sheet = new FolderIconSheet(folder("fld_2d9e6a10"), tagsProvider, settings, [&] { ++changed; }, window.get());
  EXPECT_EQ(sheet->selectedIcon(), "Mic");
  run(sheet->save());
  EXPECT_TRUE(tagPosts().isEmpty());
  EXPECT_TRUE(toastShown("Folder icon updated successfully"));
  EXPECT_EQ(changed, 1);
}

TEST_F(FolderSheetsTest, AFailedSaveKeepsTheTagTheRecordAndTheChoice) {
  const QString stored = QStringLiteral(R"({"fld_2d9e6a10":"Mic"})");
  signIn(stored);
  int changed = 0;
  int closes = 0;
  auto* sheet = new FolderIconSheet(folder("fld_2d9e6a10"), tagsProvider, settings, [&] { ++changed; }, window.get());
  QObject::connect(sheet, &FolderIconSheet::closeRequested, [&] { ++closes; });
  sheet->select("Trophy");
  // The answer is set up before save() so that the POST meets it. The choice "Trophy" must survive
  // the failure, which lets the user try again without picking anew.
  scriptAnswer("POST", "/v2/account/tag", 500, QJsonObject{{"error", "down"}});
  run(sheet->save());
  EXPECT_EQ(tagPosts().size(), 1);
  EXPECT_EQ(settings.user()->tags.value("folder_icons"), stored);
  EXPECT_TRUE(toastShown("Failed to update folder icon"));
  EXPECT_EQ(closes, 0);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(sheet->selectedIcon(), "Trophy");
  EXPECT_FALSE(sheet->isSaving());
}

TEST_F(FolderSheetsTest, AnUnknownStoredNameSelectsNoCellAndIsWrittenBackUnchanged) {
  signIn(QStringLiteral(R"({ "fld_2d9e6a10" : "Sparkles" , "bad piece", "fld_b":"Home"})"));
  // An empty callback is passed, so the save below also has to finish without one.
  auto* sheet = new FolderIconSheet(folder("fld_2d9e6a10"), tagsProvider, settings, {}, window.get());
  EXPECT_EQ(sheet->selectedIcon(), "Sparkles");
  EXPECT_FALSE(sheet->selectedCell());
  // The name stays "Sparkles", but the blanks and the bad piece make the stored text differ from
  // the written form. That difference alone causes a POST.
  run(sheet->save());
  ASSERT_EQ(tagPosts().size(), 1) << "the text is now in the written form";
  EXPECT_EQ(tagPosts().first().value("value").toString(), R"({"fld_2d9e6a10":"Sparkles","fld_b":"Home"})");
}

// ---- folders sheet ----

TEST_F(FolderSheetsTest, WithoutATeamNothingIsLoadedAndATapSelectsAndCloses) {
  signIn(std::nullopt);
  FoldersSheet sheet(services(), window.get());
  int closes = 0;
  QObject::connect(&sheet, &FoldersSheet::closeRequested, [&] { ++closes; });
  sheet.show();
  settle();
  // Run to its end here so that any load it starts is over before the requests are counted.
  run(sheet.opened());
  run(sheet.openFolder(app::FolderIds::shared));
  EXPECT_EQ(requestsTo("/v2/").size(), 0);
  ASSERT_TRUE(library.selectedFolder());
  EXPECT_EQ(library.selectedFolder()->id, "shared");
  EXPECT_EQ(library.selectedFolder()->name, "Shared with Me");
  EXPECT_EQ(library.selectedFolder()->provider(), "system");
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(sheet.loadingFolderId());
  // A team without folders: the three system rows, no divider after "Shared with Me".
  ASSERT_EQ(sheet.rows().size(), 3);
  EXPECT_FALSE(sheet.rows().at(2).dividerAfter);
  EXPECT_TRUE(sheet.rows().at(2).selected);
}

TEST_F(FolderSheetsTest, TeamFoldersListWithTheirIconsAndTapsWaitForTheLoadingRow) {
  signIn(QStringLiteral(R"({"fld_2d9e6a10":"Trophy"})"));
  selectTeam();
  FoldersSheet sheet(services(), window.get());
  sheet.show();
  // Four rows are the three system rows plus the one folder the service has for this team, so this
  // waits for the list that show() causes to load.
  ASSERT_TRUE(waitFor([&] { return sheet.rows().size() == 4; }));
  EXPECT_TRUE(sheet.rows().at(2).dividerAfter);
  const auto team = sheet.rows().at(3);
  EXPECT_EQ(team.name, "Customer calls");
  ASSERT_TRUE(std::holds_alternative<app::FolderIconData>(team.icon));
  EXPECT_EQ(std::get<app::FolderIconData>(team.icon).name, "Trophy");
  EXPECT_FALSE(team.dividerAfter);

  int closes = 0;
  QObject::connect(&sheet, &FoldersSheet::closeRequested, [&] { ++closes; });
  service().clearRequests();
  // The task is started but not awaited. The loading id must be set before the first wait inside
  // it, because the next check comes without a turn of the event loop.
  auto opening = sheet.openFolder("fld_2d9e6a10");
  ASSERT_EQ(sheet.loadingFolderId(), "fld_2d9e6a10");
  EXPECT_TRUE(rowOf(sheet, "fld_2d9e6a10").loading);
  // Covers another system row, the shared row and the loading row itself. Each call must return
  // without selecting, fetching or closing.
  for (const char* id : {"recents", "shared", "fld_2d9e6a10"}) run(sheet.openFolder(id));
  run(std::move(opening));
  EXPECT_EQ(library.selectedFolder()->id, "fld_2d9e6a10");
  EXPECT_EQ(countRequests("GET", "/v2/files"), 1) << "the other taps did nothing";
  EXPECT_EQ(closes, 1);
  EXPECT_FALSE(sheet.loadingFolderId());

  // A new icon shows at once; a name outside the table shows the plain folder.
  settings.setUserSettings([&] {
    // The record is copied and one tag changed, because setUserSettings takes a whole record and
    // the other fields should stay as they were.
    auto u = *settings.user();
    u.tags.insert("folder_icons", R"({"fld_2d9e6a10":"Sparkles"})");
    return u;
  }());
  EXPECT_EQ(std::get<app::FolderIconData>(rowOf(sheet, "fld_2d9e6a10").icon).name, "Folder");
}

TEST_F(FolderSheetsTest, RenameSendsTheTextAsTypedAndBlanksSendNothing) {
  signIn(std::nullopt);
  selectTeam();
  run(library.fetchFoldersByTeam(kTeam));
  FoldersSheet sheet(services(), window.get());
  service().clearRequests();
  // Three blanks count as no name. The blank check must not trim what is sent, though: the next
  // call keeps the spaces around "Calls".
  run(sheet.rename(folder("fld_2d9e6a10"), "   "));
  EXPECT_EQ(requestsTo("/v2/folders/").size(), 0);
  run(sheet.rename(folder("fld_2d9e6a10"), "  Calls  "));
  const QJsonArray renames = requestsTo("/v2/folders/fld_2d9e6a10/rename");
  ASSERT_EQ(renames.size(), 1);
  const QJsonObject body = QJsonDocument::fromJson(renames.at(0)["body"].toString().toUtf8()).object();
  EXPECT_EQ(body["data"].toObject()["newName"].toString(), "  Calls  ");
  EXPECT_TRUE(toastShown("Folder renamed successfully"));
}

TEST_F(FolderSheetsTest, DeletingTheOpenFolderGoesToRecentsFirstAndAFailureBringsTheRowBack) {
  signIn(std::nullopt);
  selectTeam();
  run(library.fetchFoldersByTeam(kTeam));
  // A copy, so it stays valid when the list changes during the delete. first() needs the fetch
  // above to have filled the list.
  const app::Folder open = library.folders().data.first();
  library.setSelectedFolder(open);
  FoldersSheet sheet(services(), window.get());
  scriptAnswer("POST", "/v2/folders/fld_2d9e6a10/delete", 500, QJsonObject{{"error", "down"}});
  // Starts as true, so the check after the delete fails if no change was signalled before the
  // request.
  bool selectedAtRequest = true;
  QObject::connect(&library, &app::LibraryProvider::changed, [&] {
    // Once the request is logged, later changes are ignored. The variable therefore keeps the
    // selection as it was at the last change before the request.
    if (!requestsTo("/v2/folders/fld_2d9e6a10/delete").isEmpty()) return;
    selectedAtRequest = library.selectedFolder().has_value();
  });
  // Held without awaiting, so the next two checks see the state between the tap and the service's
  // answer.
  auto removing = sheet.remove(open);
  EXPECT_FALSE(library.selectedFolder()) << "Recents before the request";
  EXPECT_FALSE(rowOf(sheet, open.id).visible) << "the row collapses";
  run(std::move(removing));
  EXPECT_FALSE(selectedAtRequest);
  EXPECT_TRUE(rowOf(sheet, open.id).visible) << "a failed delete brings the row back";
  EXPECT_FALSE(library.selectedFolder()) << "the library stays on Recents";
  EXPECT_TRUE(toastShown("Failed to delete folder"));

  // The scripted failure served one request, so this second delete reaches the service's own route
  // and succeeds.
  run(sheet.remove(open));
  EXPECT_TRUE(toastShown("Folder deleted successfully"));
  EXPECT_FALSE(sheet.teamFolder(open.id));
}

}  // namespace
