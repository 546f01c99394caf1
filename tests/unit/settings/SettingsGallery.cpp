// The settings screens and the account pages rendered for looking at
// (scripts/galleries.sh).
#include "AccountPagesTest.h"
#include "GalleryShots.h"
#include "SettingsScreensTest.h"

#include "features/library/LibraryProvider.h"
#include "services/Preferences.h"
#include "features/settings/DesktopSettingsPanel.h"
#include "features/shell/SettingsHostSetup.h"
#include "features/settings/SettingsListPage.h"
#include "features/settings/SettingsRouteStack.h"
#include "features/settings/UserDetailsScreen.h"
#include "features/settings/account/DangerSection.h"
#include "features/settings/account/DictationHistoryScreen.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <qcorotask.h>

#include <gtest/gtest.h>

namespace settingstest {
namespace {

using namespace std::chrono_literals;

// Screens to look at (VANTREL_GALLERY_DIR): the panel, the narrow settings
// page, both pickers and the team list, in both themes at 768 and 1200.
TEST_F(SettingsScreens, Gallery) {
  // Without an output directory nothing is rendered, so an ordinary test run skips this.
  if (testsupport::galleryDir().isEmpty()) GTEST_SKIP() << "VANTREL_GALLERY_DIR not set";
  // Moves 40 steps of 20 ms, 800 ms of virtual time in all, and handles events after each step.
  // Small steps let a timer that fires start the next one, which a single jump would not give room
  // for.
  const auto settle = [&] {
    for (int i = 0; i < 40; ++i) {
      time.clock.advance(20ms);
      testsupport::drainEvents(2);
    }
  };
  app::DesktopSettingsPanel& p = openPanel();
  settle();
  testsupport::saveGalleryShots(p, "settings-panel", 760, settle);
  p.navigator()->open("/transcription-language");
  settle();
  testsupport::saveGalleryShots(p, "settings-transcription-picker", 760, settle);
  // Goes back to the root before the next route opens, so the pages don't pile up on the
  // navigator's stack.
  p.navigator()->pop();
  p.navigator()->open("/output-language");
  testsupport::saveGalleryShots(p, "settings-output-picker", 760, settle);
  p.navigator()->pop();
  p.navigator()->open("/teams", {{"selectedTeamId", "team_4b81d0e2"}});
  testsupport::saveGalleryShots(p, "settings-teams", 500, settle);
  // Destroys the panel before the sheet is built over the same holders. The reference p is
  // dangling from here on.
  panel.reset();

  app::SettingsHostServices services{settings.get(), teams.get(), app::libraryTeamSwitch(*library), std::nullopt, {}};
  app::UserDetailsScreen sheet(services, [] {});
  // The sheet is a second host for the settings pages with its own navigator, so the
  // output-language picker is shot again inside it.
  testsupport::saveGalleryShots(sheet, "settings-user-profile", 900, settle);
  sheet.navigator()->open("/output-language");
  testsupport::saveGalleryShots(sheet, "settings-user-profile-output", 900, settle);
}

// The account pages and sheets to look at (VANTREL_GALLERY_DIR), in both
// themes at 768 and 1200.
TEST_F(AccountPages, Gallery) {
  if (testsupport::galleryDir().isEmpty()) GTEST_SKIP() << "VANTREL_GALLERY_DIR not set";
  using namespace std::chrono_literals;
  // The same stepping as in the gallery above but half as long: 20 steps of 20 ms make 400 ms.
  const auto settle = [&] {
    for (int i = 0; i < 20; ++i) {
      time.clock.advance(20ms);
      testsupport::drainEvents(2);
    }
  };
  app::UserSettings user = demoUser();
  // An empty picture address leaves no image to fetch, so the shots don't depend on a download.
  user.picture.clear();
  settings->setUserSettings(user);
  // Two teams belong to me() and one to another user, and just the first has vocabulary entries,
  // one per line. The mix also decides what the deletion step further down finds.
  teams->setTeams({team("team_a", "Personal", me(), {{"customVocabulary", "Kubernetes\ngRPC\nVantrel\nPostgreSQL"}}),
                   team("team_b", "Studio", me()), team("team_c", "Shared", "usr_other")});
  // One middling, one long and one short text, so the history rows are seen both wrapped and
  // unwrapped.
  for (const char* text : {"Remind me to send the quarterly numbers to Dana before Friday's review.",
                           "The new onboarding flow needs three changes: a shorter welcome, the team invite on the "
                           "second page and a skip button. We should test it with five users before rolling it out "
                           "to everybody, and keep the old flow behind a flag for a week.",
                           "Short note."}) {
    // Posted straight to the service and before the history is loaded. The holder loads the list
    // once, so entries saved later would not show without a refresh.
    const QJsonObject body{{"text", QString::fromUtf8(text)}, {"title", ""}};
    service().request("POST", service().apiBaseUrl() + "/dictations", QJsonDocument(body).toJson(),
                      {{"authorization", "Bearer demo-token"}, {"content-type", "application/json"}});
  }
  // Needs the user set above, as the load does nothing without one.
  QCoro::waitFor(settings->loadDictationHistory());
  QCoro::waitFor(settings->loadNotificationSettings());

  // Lives on the stack up to the end of the test, because both the panel's host and the sheet's
  // team switch are made from it.
  app::LibraryProvider library(*prefs.store, rest);
  app::DesktopSettingsPanel::Holders holders{settings.get(), teams.get(), record.session()};
  auto panel = std::make_unique<app::DesktopSettingsPanel>(app::librarySettingsHost(library), std::nullopt, QList<app::DesktopSettingsPanel::Page>{},
                                                           holders);
  panel->show();
  settle();
  // The last argument runs a scroll instead of settle here, which is why settle is called
  // beforehand. QScrollBar limits a value to its range, so 10000 lands at the bottom, however long
  // the list is.
  testsupport::saveGalleryShots(*panel, "account-settings-list", 1100, [&] {
    panel->listPage()->scrollArea()->verticalScrollBar()->setValue(10000);
  });
  for (const char* route : {"/profile", "/custom-vocabulary", "/dictation-history"}) {
    panel->navigator()->open(QString::fromLatin1(route));
    settle();
    // The route becomes the end of the shot's name with its slash turned into a dash:
    // /custom-vocabulary gives account-custom-vocabulary.
    testsupport::saveGalleryShots(*panel, QStringLiteral("account") + QString::fromLatin1(route).replace('/', '-'), 700,
                                  settle);
    panel->navigator()->pop();
  }
  panel.reset();

  app::SettingsHostServices services{settings.get(), teams.get(), app::libraryTeamSwitch(library), std::nullopt, {}, record.session()};
  app::UserDetailsScreen sheet(services, [] {});
  testsupport::saveGalleryShots(sheet, "account-user-details", 1300, settle);

  // Declared before its children and parent to the danger section, which is therefore freed with
  // it and needs no delete.
  QWidget host;
  auto* column = new QVBoxLayout(&host);
  auto* danger = new app::DangerSection(*settings, teams.get(), record.session(), false, true, &host);
  column->addWidget(danger);
  column->addStretch();
  // Started while the user still has teams besides the personal one, which is the case the warning
  // shot is for.
  testsupport::saveGalleryShots(host, "account-warning-sheet", 700, [&] { danger->startDeletion(); });
  // Cuts the list to the personal team, so the same call below is shot in the other situation. The
  // section gets the same teams holder, so it doesn't have to be built again.
  teams->setTeams({team("team_a", "Personal", me())});
  testsupport::saveGalleryShots(host, "account-deletion-sheet", 700, [&] { danger->startDeletion(); });

  app::DictationHistoryScreen history(settings->dictationHistoryHolder(), true, [] {});
  // Opens the editor on the second entry. The index relies on the three posts above, since at()
  // needs an existing position.
  testsupport::saveGalleryShots(history, "account-dictation-edit", 700,
                                [&] { history.showEditDialog(settings->dictationHistory().at(1)); });
}

}  // namespace
}  // namespace settingstest
