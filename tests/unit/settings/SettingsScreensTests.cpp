// The settings screens driven like a user against the fake service: the
// route table of the panel, the view kit's rules, the language section and
// pickers, and the team switch.
#include "SettingsScreensTest.h"

#include "LogCapture.h"

#include "features/library/LibraryProvider.h"
#include "features/settings/DesktopSettingsPanel.h"
#include "features/shell/SettingsHostSetup.h"
#include "features/settings/SettingsListPage.h"
#include "features/settings/SettingsOpener.h"
#include "features/settings/SettingsRouteStack.h"
#include "features/settings/SettingsRoutes.h"
#include "features/settings/UserDetailsScreen.h"
#include "features/settings/languages/LanguageOptions.h"
#include "features/settings/languages/LanguageSection.h"
#include "features/settings/languages/OutputLanguageScreen.h"
#include "features/settings/languages/TranscriptionLanguageScreen.h"
#include "features/settings/teams/TeamSelectScreen.h"
#include "widgets/settings_kit/GlassHeader.h"
#include "widgets/settings_kit/OptionItem.h"
#include "widgets/settings_kit/ScrollDetection.h"
#include "widgets/settings_kit/SettingsStyles.h"
#include "features/team/TeamProvider.h"
#include "services/AppException.h"
#include "services/Preferences.h"
#include "services/models/TeamFromAPI.h"

#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace settingstest {
namespace {

using app::SettingsRouteStack;
using namespace std::chrono_literals;

// The size check and the name check work together: the loop finds a missing or renamed title, and
// the count finds a route added to the table but not listed here. The list's own route "/" has no
// title in the table, just like an unknown name.
TEST(SettingsRouteTable, NamesEveryPageAndItsTitle) {
  const std::vector<std::pair<QString, QString>> expected = {
      {"/profile", "Profile"},
      {"/teams", "Teams"},
      {"/transcription-language", "Transcription Language"},
      {"/output-language", "Output Language"},
      {"/custom-vocabulary", "Custom Vocabulary"},
      {"/dictation-history", "Dictation History"},
      {"/storage", "Storage"},
      {"/meeting-detection", "Meeting Notifications"},
      {"/my-meetings", "My Meetings"},
  };
  ASSERT_EQ(app::SettingsRoutes::table().size(), qsizetype(expected.size()));
  for (const auto& [name, title] : expected) EXPECT_EQ(app::SettingsRoutes::titleFor(name), title) << name.toStdString();
  EXPECT_FALSE(app::SettingsRoutes::titleFor("/"));
  EXPECT_FALSE(app::SettingsRoutes::titleFor("/nowhere"));
}

// Each case starts from the list, because the previous one ends with a click on the back button.
// The round trip checks that title, sub-page flag and header visibility change together in both
// directions.
TEST_F(SettingsScreens, EveryRouteOpensItsScreenUnderItsTitleAndAPopReturnsToTheList) {
  struct Case {
    QString route;
    QString screen;  // the page's objectName
  };
  const std::vector<Case> cases = {
      {"/profile", "profileScreen"},
      {"/teams", "teamSelectScreen"},
      {"/transcription-language", "transcriptionLanguageScreen"},
      {"/output-language", "outputLanguageScreen"},
      {"/custom-vocabulary", "customVocabularyScreen"},
      {"/dictation-history", "dictationHistoryScreen"},
      {"/storage", "settingsPlaceholderPage"},  // no backups page given to this panel
      {"/meeting-detection", "settingsPlaceholderPage"},  // no meeting services given
      {"/my-meetings", "settingsPlaceholderPage"},
  };
  // The profile page shows the picture; the seed's is a remote address.
  app::UserSettings user = demoUser();
  user.picture.clear();
  settings->setUserSettings(user);
  app::DesktopSettingsPanel& p = openPanel();
  for (const Case& c : cases) {
    // Opening through the mounted key instead of through the panel also shows that the panel
    // registered its navigator as the desktop one.
    SettingsRouteStack::mounted(SettingsRouteStack::Key::desktop)->open(c.route);
    EXPECT_EQ(p.currentRoute(), c.route);
    EXPECT_EQ(p.headerTitle(), app::SettingsRoutes::titleFor(c.route).value());
    EXPECT_TRUE(p.isSubPage()) << c.route.toStdString();
    EXPECT_EQ(p.navigator()->topPage()->objectName(), c.screen) << c.route.toStdString();
    EXPECT_TRUE(find(p, "glassHeader")->isVisible());
    click(find(p, "glassHeaderBack"));
    EXPECT_EQ(p.headerTitle(), "Settings") << c.route.toStdString();
    EXPECT_FALSE(p.isSubPage());
    EXPECT_FALSE(find(p, "glassHeader")->isVisible());
  }
  // A name outside the table opens the list.
  p.navigator()->open("/nowhere");
  // The list is accepted either as the top page itself or as a widget inside it, so the check does
  // not depend on how the page wraps it.
  EXPECT_EQ(p.navigator()->topPage()->findChild<QWidget*>("settingsList") != nullptr ||
                p.navigator()->topPage()->objectName() == "settingsList",
            true);
  EXPECT_FALSE(p.isSubPage());
}

// The library hosts the panel through the host the shell builds from it.
TEST_F(SettingsScreens, ThePanelFollowsTheLibrarysSettingsRouteAndItsCloseHidesThem) {
  // Settings are asked for without a route before the panel exists, so the panel has to start on
  // the list with an empty current route.
  library->showSettings();
  app::DesktopSettingsPanel& p = openPanel();
  EXPECT_TRUE(p.currentRoute().isEmpty());

  library->showSettings(QStringLiteral("/output-language"));
  EXPECT_EQ(p.currentRoute(), "/output-language") << "asked for while the panel is open";
  click(find(p, "glassHeaderBack"));
  // Selecting a file changes the library without asking for a settings page. After the back click
  // this must not bring "/output-language" back, which would happen if the panel applied the last
  // route again on any change.
  library->setSelectedFileId(QStringLiteral("file-1"));
  EXPECT_TRUE(p.currentRoute().isEmpty()) << "another change of the library leaves the page";
  library->showSettings(QStringLiteral("/teams"));
  EXPECT_EQ(p.currentRoute(), "/teams");

  ASSERT_TRUE(library->isShowingSettings());
  click(find(p, "settingsCloseButton"));
  EXPECT_FALSE(library->isShowingSettings());
}

TEST_F(SettingsScreens, APushOnAHostThatIsNotMountedDoesNothing) {
  // The test needs the sheet to be unmounted; a navigator left over under that key would take the
  // push and make the checks below meaningless.
  ASSERT_EQ(SettingsRouteStack::mounted(SettingsRouteStack::Key::sheet), nullptr);
  auto pushed = start(SettingsRouteStack::pushOn(SettingsRouteStack::Key::sheet, "/teams"));
  ASSERT_TRUE(finish(pushed));
  // A push with nowhere to go still completes, with an invalid QVariant as its result, so a caller
  // awaiting it is not left hanging.
  EXPECT_FALSE(pushed->value->isValid());
  // A section whose navigator is not mounted: the tap does nothing.
  app::LanguageSection section(*settings, teams.get(), false, false);
  click(find(section, "outputLanguageRow"));
}

TEST_F(SettingsScreens, TheListShowsTheUserTheTeamAndTheVersionOnceRead) {
  app::DesktopSettingsPanel& p = openPanel();
  app::SettingsListPage* list = p.listPage();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->shownProfileValue(), "Demo User");
  EXPECT_EQ(list->shownTeamValue(), "Demo Team");
  // The static helpers take a null pointer for a user or team that is not there and answer with a
  // placeholder text.
  EXPECT_EQ(app::SettingsListPage::profileValue(nullptr), "Unknown Name");
  EXPECT_EQ(app::SettingsListPage::teamValue(nullptr), "Select Team");
  EXPECT_TRUE(list->showsVersion()) << "read after the first frame";
  EXPECT_NE(p.version(), "Unknown");
  // Waiting here matters for the count at the end: the first host's read must have finished before
  // the second host opens, or it would not be clear which of them sent it.
  EXPECT_TRUE(testsupport::waitUntil([&] { return settings->isNotificationSettingsLoaded(); }))
      << "loaded after the first frame";
  // The toggles are read once per process: a second host sends nothing.
  panel.reset();
  openPanel();
  EXPECT_EQ(requestsTo("GET", "/v2/settings/notifications").size(), 1);
}

TEST_F(SettingsScreens, TheTeamsPageClosedWithoutAChoiceLeavesTheLibraryAlone) {
  app::DesktopSettingsPanel& p = openPanel();
  QVariantMap arguments;
  // The flow runs up to its first suspension at once, so the teams page is already on top in the
  // next line. It stays suspended until that page closes.
  auto flow = start(p.listPage()->chooseTeam());
  ASSERT_EQ(p.currentRoute(), "/teams");
  auto* screen = qobject_cast<app::TeamSelectScreen*>(p.navigator()->topPage());
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->selectedTeamId(), "team_4b81d0e2");
  // Clearing after the page is open leaves in the record just what the closing causes.
  service().clearRequests();
  click(find(p, "glassHeaderBack"));
  ASSERT_TRUE(finish(flow));
  // The extra round of events gives a late folder or file request the chance to show up before the
  // list is checked for being empty.
  testsupport::drainEvents();
  EXPECT_TRUE(libraryRequests().isEmpty()) << "no folder or file request";
  EXPECT_EQ(teams->selectedTeamId(), "team_4b81d0e2");
}

// Follows one switch from the tap to the new Recents: the row marks the switch as running, the
// provider and the stored preference take the new id, the folder selection is dropped, the page
// closes and the library loads the team's content.
TEST_F(SettingsScreens, SwitchingTeamsSelectsItLoadsItsFoldersAndRecentsAndCloses) {
  app::DesktopSettingsPanel& p = openPanel();
  auto flow = start(p.listPage()->chooseTeam());
  auto* screen = qobject_cast<app::TeamSelectScreen*>(p.navigator()->topPage());
  ASSERT_NE(screen, nullptr);
  service().clearRequests();
  click(find(p, "teamRow_team_personal_7f3a2c91"));
  // The switching id is set within the click itself, before any answer arrives. That is what lets
  // the second choice below be refused: it names the old team, and the id stays on the personal
  // one.
  EXPECT_EQ(screen->switchingTeamId(), "team_personal_7f3a2c91");
  screen->choose("team_4b81d0e2");  // a second tap while the switch runs
  EXPECT_EQ(screen->switchingTeamId(), "team_personal_7f3a2c91");
  ASSERT_TRUE(finish(flow));
  EXPECT_EQ(teams->selectedTeamId(), "team_personal_7f3a2c91");
  EXPECT_EQ(prefs.store->getString("cachedTeamId"), "team_personal_7f3a2c91");
  EXPECT_FALSE(library->selectedFolder());
  EXPECT_EQ(p.currentRoute(), "") << "closed with the chosen team";
  const QStringList paths = libraryRequests();
  // At least two requests are needed before indexing the list. More may follow, but the folders of
  // the new team have to be asked for first and the files second.
  ASSERT_GE(paths.size(), 2);
  EXPECT_EQ(paths[0], "GET /v2/folders/team_personal_7f3a2c91") << paths.join(", ").toStdString();
  EXPECT_TRUE(paths[1].startsWith("GET /v2/files")) << paths.join(", ").toStdString();
  // The end of the flow does not have to mean that the files have arrived, so the test waits for a
  // non-empty list before it compares names.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !library->files().data.isEmpty(); }));
  QStringList names;
  for (const auto& file : library->files().data) names << file.name;
  EXPECT_TRUE(names.contains("Personal voice memo")) << names.join(", ").toStdString();
  EXPECT_FALSE(names.contains("Weekly product sync")) << "the other team's Recents are gone";
}

TEST_F(SettingsScreens, ATeamThatIsGoneKeepsTheSelectionAndReachesTheErrorHandler) {
  std::vector<QString> errors;
  // The two levels tell apart what one could not: an empty outer value means close was never
  // called, while a filled outer value with an empty inner one would mean it was called without a
  // team.
  std::optional<std::optional<app::TeamInfo>> closed;
  app::TeamSelectScreen::Hooks hooks;
  hooks.close = [&](std::optional<app::TeamInfo> team) { closed = team; };
  hooks.onError = [&](std::exception_ptr failure) {
    try {
      // An exception_ptr gives no access to its content, so the hook throws it again and catches
      // it by its base class to read the message.
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      errors.push_back(QString::fromUtf8(e.what()));
    }
  };
  app::TeamSelectScreen screen(*teams, app::libraryTeamSwitch(*library), "team_4b81d0e2", true, hooks);
  service().clearRequests();
  // The choice is made by id, without a row to click. The failure then has to undo the running
  // state: were the switching id left set, later choices would be ignored, as they are during a
  // switch.
  screen.choose("team_gone");
  ASSERT_TRUE(testsupport::waitUntil([&] { return !errors.empty(); }));
  EXPECT_EQ(errors[0], "Team not found: team_gone");
  EXPECT_EQ(teams->selectedTeamId(), "team_4b81d0e2");
  EXPECT_FALSE(screen.switchingTeamId());
  EXPECT_FALSE(closed) << "the screen stays open";
  EXPECT_TRUE(libraryRequests().isEmpty());
}

TEST(ScrollDetectionRule, OnlyAChangeOfTheFlagIsReported) {
  QScrollArea area;
  auto* content = new QWidget;
  // A scroll bar clamps its value to its range. Content of 3000 in an area 300 high gives room to
  // scroll; without it each setValue below would stay at 0 and no change would be seen.
  content->setMinimumHeight(3000);
  area.setWidget(content);
  area.resize(300, 300);
  area.show();
  app::ScrollDetection scroll;
  int rebuilds = 0;
  QObject::connect(&scroll, &app::ScrollDetection::scrolledChanged, [&] { ++rebuilds; });
  scroll.attach(&area);
  // Attaching at offset 0 matches the initial flag, so it reports nothing. From there 0 to 1 flips
  // the flag (1 report), 1 to 500 leaves it set (still 1), and 500 to 0 clears it (2).
  EXPECT_EQ(rebuilds, 0);
  area.verticalScrollBar()->setValue(1);
  EXPECT_EQ(rebuilds, 1);
  area.verticalScrollBar()->setValue(500);
  EXPECT_EQ(rebuilds, 1);
  area.verticalScrollBar()->setValue(0);
  EXPECT_EQ(rebuilds, 2);
  // An offset of 40 would count as scrolled with an area attached; the first argument, false,
  // overrides it.
  EXPECT_FALSE(app::ScrollDetection::scrolledAt(false, 40)) << "nothing attached";
}

TEST(GlassHeaderLook, TintsOverThreeHundredMillisecondsOnTheAppClock) {
  // The virtual clock is set up before the header is created, and the tint moves when the test
  // advances it, so no real waiting is involved.
  sessiontest::VirtualTime time;
  app::GlassHeader header("Storage");
  EXPECT_FALSE(header.hasBackButton());
  EXPECT_EQ(header.tintColor().alpha(), 0);
  header.setScrolled(true);
  // At 150 of 300 ms the tint must be under way but not finished. The open range leaves the easing
  // curve free to change without breaking the test.
  time.clock.advance(150ms);
  EXPECT_GT(header.glass(), 0.0);
  EXPECT_LT(header.glass(), 1.0);
  // This brings the total to 350 ms, past the end, where the value has to rest at exactly 1 and
  // not overshoot.
  time.clock.advance(200ms);
  EXPECT_DOUBLE_EQ(header.glass(), 1.0);
  // The tolerance of 0.005 is wider than one step of an 8-bit alpha (1/255, about 0.004), so
  // rounding inside the colour cannot fail the check.
  EXPECT_NEAR(header.tintColor().alphaF(), 0.05, 0.005);
  EXPECT_NEAR(header.separatorColor().alphaF(), 0.08, 0.005);
}

TEST(OptionItemLook, TheDesktopLayoutIgnoresTheTextColour) {
  // Both themes are run because the desktop colours depend on the theme, while the given red has
  // to come through unchanged in the regular layout. The row heights, 40 and 44, differ by layout
  // and not by theme.
  for (const bool dark : {false, true}) {
    app::OptionItem desktop({.title = "Delete", .textColor = QColor(Qt::red), .dark = dark, .desktop = true});
    EXPECT_EQ(desktop.titleColor(), app::SettingsStyles::primaryText(dark));
    EXPECT_EQ(desktop.iconColor(), app::SettingsStyles::secondaryText(dark));
    EXPECT_EQ(desktop.sizeHint().height(), 40);
    app::OptionItem regular({.title = "Delete", .textColor = QColor(Qt::red), .dark = dark, .desktop = false});
    EXPECT_EQ(regular.titleColor(), QColor(Qt::red));
    EXPECT_EQ(regular.iconColor(), QColor(Qt::red));
    EXPECT_EQ(regular.sizeHint().height(), 44);
  }
  app::OptionItem inert({.title = "Version", .value = "1.0"});
  inert.click();  // no action: nothing happens
  const auto card = app::SettingsStyles::sectionCardDecoration(true, true);
  EXPECT_EQ(card.borderWidth, 1) << "the desktop card keeps its border in the dark";
  EXPECT_EQ(app::SettingsStyles::sectionCardDecoration(false, false).borderWidth, 0);
}

TEST(LanguageNames, PickerTablesAndNamesOfOtherCodes) {
  // The flag adds one entry to the popular languages: 58 in all with it and 57 without. The picker
  // test counts the same numbers, 58 rows for transcription, which has an automatic choice, and 57
  // for output.
  EXPECT_EQ(app::LanguageOptions::popular(true).size() + app::LanguageOptions::others().size(), 58);
  EXPECT_EQ(app::LanguageOptions::popular(false).size() + app::LanguageOptions::others().size(), 57);
  // No code at all means automatic, but an unknown code falls back to English. The two cases must
  // not be merged, since an absent value is a real choice here.
  const std::vector<std::pair<std::optional<QString>, QString>> names = {
      {std::nullopt, "Auto"},       {"de", "German"},  {"mr", "Marathi"},
      {"zh-CN", "Chinese (Simplified)"},  // offered by the chat's menu, not by the pickers
      {"xx-unknown", "English"},
  };
  for (const auto& [code, name] : names) EXPECT_EQ(app::LanguageOptions::displayName(code), name) << name.toStdString();
  // Terms are lines that are not blank. In the third text the lines are "a", a space, a tab, "b"
  // and an empty rest, so two count. Text made of blank lines alone reads the same as empty text,
  // and a single term still gets the plural word.
  const std::vector<std::pair<QString, QString>> terms = {
      {"", "None"}, {"one", "1 terms"}, {"a\n \n\t\nb\n", "2 terms"}, {"  \n", "None"}};
  for (const auto& [text, shown] : terms) EXPECT_EQ(app::LanguageSection::vocabularyText(text), shown);
}

TEST_F(SettingsScreens, TheSectionReadsTheServiceAndCachesWhatItRead) {
  // The service answers with an explicit null while the local store says French. The null has to
  // win, as it stands for the automatic choice; keeping the cached value would show a language the
  // user no longer has.
  arrange({{"recorder", QJsonObject{{"otherSettings", QJsonObject{{"defaultTranscriptionLanguage", QJsonValue()}}}}}});
  prefs.store->setString("defaultTranscriptionLanguage", "fr");
  app::LanguageSection section(*settings, teams.get(), false, true);
  // Checked before any event runs: the loads have started but cannot have answered yet, so the row
  // shows the waiting text and not the cached French.
  EXPECT_EQ(section.transcriptionValue(), "Loading...");
  ASSERT_TRUE(settled(section));
  EXPECT_EQ(section.transcriptionValue(), "Auto");
  EXPECT_EQ(section.outputValue(), "English");
  // The automatic choice is cached by removing the key, not by storing an empty text, so a later
  // read finds no value and again means automatic.
  EXPECT_FALSE(prefs.store->containsKey("defaultTranscriptionLanguage"));
  EXPECT_EQ(prefs.store->getString("outputLanguage"), "en");
  // The vocabulary belongs to the team and is not covered by the wait for the section's loads, so
  // it gets its own round of events.
  testsupport::drainEvents();
  EXPECT_EQ(section.vocabularyValue(), "3 terms") << "the Demo Team's vocabulary";
}

TEST_F(SettingsScreens, AnUnreachableServiceShowsTheCachedLanguages) {
  prefs.store->setString("defaultTranscriptionLanguage", "ja");
  prefs.store->setString("outputLanguage", "zh-CN");
  // Both languages are read from this one path, so a single fault sends both rows to their cached
  // values. The cached values differ from what the service would give, which shows where the text
  // came from.
  service().scriptFault({.method = "GET", .path = "/v2/settings/recorder", .status = 503});
  app::LanguageSection section(*settings, teams.get(), false, true);
  ASSERT_TRUE(settled(section));
  EXPECT_EQ(section.transcriptionValue(), "Japanese");
  EXPECT_EQ(section.outputValue(), "Chinese (Simplified)");
}

TEST_F(SettingsScreens, TheSectionReloadsOncePerSucceededSave) {
  app::LanguageSection section(*settings, teams.get(), false, true);
  ASSERT_TRUE(settled(section));
  // The count taken here, after the first loads, is the base for the comparison at the end, so the
  // test does not depend on how many reads the start needed.
  const int reads = requestsTo("GET", "/v2/settings/recorder").size();
  // The save goes through the shared settings holder and not through the section, so the section
  // has to notice it by itself.
  QCoro::waitFor(settings->updateRecorderSettings(std::optional<QString>(QStringLiteral("de"))));
  ASSERT_TRUE(testsupport::waitUntil([&] { return section.reloads() == 1 && !section.isLoading(); }));
  EXPECT_EQ(section.transcriptionValue(), "German");
  EXPECT_EQ(settings->status(), app::SettingsStatus::idle);
  // Further events run before the second check of the counter, so a reload triggered again by the
  // status going back to idle would be caught.
  testsupport::drainEvents(10);
  EXPECT_EQ(section.reloads(), 1);
  // One GET of the save, two of the reload.
  EXPECT_EQ(requestsTo("GET", "/v2/settings/recorder").size(), reads + 3);
}

// Runs in stages on one service and one log: an unchanged choice, a save with a second choice
// during it, a refused save, and a page destroyed while saving. Each stage relies on the state the
// one before left behind.
TEST_F(SettingsScreens, PickersSaveOneChoiceAtATime) {
  auto picker = std::make_unique<app::TranscriptionLanguageScreen>(*settings, true, [] {});
  ASSERT_TRUE(testsupport::waitUntil([&] { return !picker->isLoading(); }));
  EXPECT_EQ(picker->rowLabels().size(), 58);
  EXPECT_EQ(picker->markedLabel(), "Auto");
  service().clearRequests();
  // The marked row sends nothing.
  click(find(*picker, "languageRow_auto"));
  testsupport::drainEvents();
  EXPECT_FALSE(picker->isSaving());
  EXPECT_TRUE(service().requests().isEmpty());

  // The delay of 200 ms keeps the save open long enough for the saving flag and the second choice
  // to be checked while it is under way.
  service().scriptFault({.method = "POST", .path = "/v2/settings/recorder", .delayMs = 200, .times = 1});
  click(find(*picker, "languageRow_de"));
  EXPECT_TRUE(picker->isSaving());
  picker->choose({"French", "fr"});  // ignored during the save
  ASSERT_TRUE(testsupport::waitUntil([&] { return !picker->isSaving(); }));
  EXPECT_EQ(picker->markedLabel(), "German");
  EXPECT_EQ(prefs.store->getString("defaultTranscriptionLanguage"), "de");
  // One request proves that French was dropped and not queued: a queued choice would have sent a
  // second one after the first finished.
  EXPECT_EQ(requestsTo("POST", "/v2/settings/recorder").size(), 1);
  EXPECT_TRUE(log.has("Showing toast: \"Language preference updated\""));

  // A refused save: the failure toast, the preference and the mark unchanged.
  service().scriptFault({.method = "POST", .path = "/v2/settings/recorder", .status = 500, .times = 1});
  click(find(*picker, "languageRow_es"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return !picker->isSaving(); }));
  EXPECT_EQ(picker->markedLabel(), "German");
  EXPECT_EQ(prefs.store->getString("defaultTranscriptionLanguage"), "de");
  EXPECT_TRUE(log.has("Showing toast: \"Failed to update language setting\""));

  // Closing during a save: the preference is still written, no toast.
  service().scriptFault({.method = "POST", .path = "/v2/settings/recorder", .delayMs = 200, .times = 1});
  auto output = std::make_unique<app::OutputLanguageScreen>(*settings, true, [] {});
  ASSERT_TRUE(testsupport::waitUntil([&] { return !output->isLoading(); }));
  EXPECT_EQ(output->rowLabels().size(), 57);
  click(find(*output, "languageRow_ja"));
  ASSERT_TRUE(output->isSaving());
  // The page is destroyed with its request still open. The save must go on without it, so whatever
  // runs after the answer may use the settings and the store but not the page.
  output.reset();
  ASSERT_TRUE(testsupport::waitUntil([&] { return prefs.store->getString("outputLanguage") == "ja"; }));
  // This text differs from the toast of the transcription picker, so the earlier entries in the
  // shared log cannot match. The check follows the written preference, by which time the save has
  // got its answer.
  EXPECT_FALSE(log.has("Showing toast: \"Output language updated\""));
}

TEST_F(SettingsScreens, TheOpenerShowsTheHostThenPushesThePage) {
  int focused = 0;
  bool wide = true;
  // The opener knows its surroundings through these callbacks alone. The width is asked for
  // through a captured variable, so the test can turn the same opener from wide to narrow later.
  app::SettingsOpener opener({.focusWindow = [&] { ++focused; },
                              .isWide = [&] { return wide; },
                              .showPanel = [&] { openPanel(); },
                              .showSheet = [] {}});
  opener.open("/output-language");
  EXPECT_EQ(focused, 1);
  ASSERT_TRUE(panel);
  // The panel is shown at once, but the page waits: nothing at 99 ms, the push at 100. The pause
  // gives the new host time to mount its navigator, since a push to an unmounted one does nothing.
  EXPECT_EQ(panel->currentRoute(), "");
  time.clock.advance(99ms);
  EXPECT_EQ(panel->currentRoute(), "");
  time.clock.advance(1ms);
  EXPECT_EQ(panel->currentRoute(), "/output-language");
  EXPECT_EQ(panel->headerTitle(), "Output Language");

  // Narrow: the sheet's navigator, after 500 ms; not mounted here, so nothing.
  wide = false;
  opener.open("/dictation-history");
  time.clock.advance(500ms);
  // The desktop panel from the first half is still mounted and on its old page. That it stays
  // there shows a push meant for the sheet does not fall back to the desktop navigator.
  EXPECT_EQ(panel->currentRoute(), "/output-language");
}

TEST_F(SettingsScreens, TheSheetHostShowsTheNameAndItsOwnNavigator) {
  app::SettingsHostServices services;
  services.settings = settings.get();
  services.teams = teams.get();
  services.showTeam = app::libraryTeamSwitch(*library);
  app::UserDetailsScreen sheet(services);
  sheet.resize(600, 800);
  sheet.show();
  testsupport::drainEvents();
  EXPECT_EQ(sheet.shownName(), "Demo User");
  // The sheet registers under a key of its own, so a row tapped in it opens its page on the
  // sheet's navigator and not on a desktop panel's.
  ASSERT_EQ(SettingsRouteStack::mounted(SettingsRouteStack::Key::sheet), sheet.navigator());
  click(find(sheet, "outputLanguageRow"));
  EXPECT_EQ(sheet.navigator()->topRoute(), "/output-language");
  // The search covers the page alone, not the whole sheet, so the button found must belong to the
  // picker. On the desktop the panel supplies that header instead.
  EXPECT_NE(find(*sheet.navigator()->topPage(), "glassHeaderBack"), nullptr) << "narrow: the picker's own header";
}

}  // namespace
}  // namespace settingstest

namespace settingstest {
namespace {

TEST_F(SettingsScreens, ATeamListOpenedWithoutASelectionTakesTheProvidersAfterTheFirstFrame) {
  // An empty id stands for no selection known yet. The hooks can stay empty because the test makes
  // no choice and so never closes the page.
  app::TeamSelectScreen screen(*teams, app::libraryTeamSwitch(*library), QString(), true, {});
  EXPECT_EQ(screen.selectedTeamId(), "");
  testsupport::drainEvents();
  EXPECT_EQ(screen.selectedTeamId(), "team_4b81d0e2");
}

}  // namespace
}  // namespace settingstest

namespace settingstest {
namespace {

TEST_F(SettingsScreens, APageGivenToAHostOpensForItsRouteInTheHostsVariant) {
  // Records the width flag each time the page is built, so the order of entries is the order in
  // which the hosts opened it.
  std::vector<bool> wides;
  const auto pages = QList<app::SettingsHostServices::Page>{
      {"/storage", "Local Recordings", app::Glyph::folder, "", [&](std::function<void()>, bool wide, QWidget* parent) {
         wides.push_back(wide);
         // Passing the parent on gives the page an owner in the Qt object tree; the factory hands
         // back a plain pointer and keeps none.
         auto* page = new QWidget(parent);
         page->setObjectName("backupsPage");
         return page;
       }}};
  // Built directly, because openPanel passes an empty page list. Storing it in the fixture's
  // member still lets tear-down free it before the holders it points to.
  panel = std::make_unique<app::DesktopSettingsPanel>(app::librarySettingsHost(*library), std::nullopt, pages,
                                                      app::DesktopSettingsPanel::Holders{settings.get(), teams.get()});
  click(find(*panel, "storageRow"));
  EXPECT_EQ(panel->navigator()->topPage()->objectName(), "backupsPage");
  // The page brings the title "Local Recordings", but the header shows "Storage": the route table
  // decides the header's title, not the entry.
  EXPECT_EQ(panel->headerTitle(), "Storage");

  // The same page list goes to both hosts. The panel builds the page with true and the sheet with
  // false, which gives the recorded pair.
  app::UserDetailsScreen sheet({settings.get(), teams.get(), app::libraryTeamSwitch(*library), std::nullopt, pages});
  click(find(sheet, "storageRow"));
  EXPECT_EQ(sheet.navigator()->topPage()->objectName(), "backupsPage");
  EXPECT_EQ(wides, (std::vector<bool>{true, false})) << "the sheet's pages bring their own way back";
}

}  // namespace
}  // namespace settingstest
