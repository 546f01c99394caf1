// The layout's widgets driven like a user, with the service unreachable on a
// closed loopback port.
#include "LayoutWorld.h"
#include "LibraryTestKit.h"
#include "RecordingFakes.h"

#include "features/library/desktop/DesktopContentPanel.h"
#include "features/library/desktop/DesktopSidebar.h"
#include "features/library/desktop/ResponsiveLibraryLayout.h"
#include "features/library/desktop/SidebarFolderPicker.h"
#include "features/library/desktop/SidebarFolderPickerItem.h"
#include "features/library/desktop/SidebarMenuEntry.h"
#include "features/library/desktop/SidebarNewItemButton.h"
#include "features/library/desktop/SidebarNewItemActions.h"
#include "features/library/desktop/SidebarPopupMenu.h"
#include "features/desktop_integration/SystemTrayService.h"
#include "features/recording/RecordingStarter.h"
#include "features/shell/AppMenuActions.h"
#include "services/UrlLauncher.h"
#include "widgets/CustomToast.h"
#include "widgets/IconButton.h"
#include "widgets/ThemeController.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

using app::DesktopContentPanel;
using app::ResponsiveLibraryLayout;
using namespace librarytest;
using namespace layouttest;
using namespace std::chrono_literals;

namespace {

// Puts a real ResponsiveLibraryLayout in a 1200 by 800 window, wired to the providers of
// LayoutWorld. The secure store and API client are shared by the suite; the world, clock, log and
// window belong to a single test. Tests change the library state or click, let events run, and
// then read the widgets.
class LayoutWidgets : public ::testing::Test {
 protected:
  // Declared ahead of the other members, so it is in place before the world is built and is
  // destroyed after it.
  recordingtest::SilentRecordingSounds silentSounds;
  static void SetUpTestSuite() {
    // The configuration is set before the client is created, so that requests go to a port on
    // which nothing listens and fail without touching a network.
    sessiontest::initializeConfig(QStringLiteral("http://127.0.0.1:%1/v2").arg(sessiontest::closedLoopbackPort()));
    keychain_ = new MemorySecureStore();
    api_ = new app::ApiClient(keychain_->service());
  }
  static void TearDownTestSuite() {
    // The client was built on the store's service, so it goes first.
    delete api_;
    delete keychain_;
  }

  void SetUp() override {
    app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
    window = new QWidget;
    window->resize(1200, 800);
    // The window owns the layout. The raw pointer is valid until TearDown deletes the window.
    layout = new ResponsiveLibraryLayout(world.providers(), window);
    // No layout manager sits between the two, so the size is copied by hand. A test that resizes
    // the window has to repeat this line.
    layout->setGeometry(window->rect());
    window->show();
    drain();
  }
  void TearDown() override {
    // Takes the layout down while the world's providers still exist, as fixture members are
    // destroyed after TearDown.
    delete window.data();
    drain();
  }
  static void drain() {
    // Deletions asked for with deleteLater() are not run by processEvents() alone, so they are
    // sent explicitly, and repeated for those that queue further ones.
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
    }
  }
  // Moves the test's clock and then delivers what became due, so timed changes are reached without
  // real waiting.
  void advance(std::chrono::milliseconds step) {
    time.clock.advance(step);
    drain();
  }
  template <typename T>
  T* find(const QString& name) const {
    return window->findChild<T*>(name);
  }

  // The world is built from this store, so the store has to be declared before it.
  OwnPreferences prefs;
  VirtualTime time;
  LogCapture log;
  LayoutWorld world{*api_, *prefs.store};
  // Becomes null when the window is deleted, which keeps a second delete in TearDown harmless if a
  // test has already removed it.
  QPointer<QWidget> window;
  ResponsiveLibraryLayout* layout = nullptr;

 private:
  static inline MemorySecureStore* keychain_ = nullptr;
  static inline app::ApiClient* api_ = nullptr;
};

}  // namespace

TEST_F(LayoutWidgets, ANarrowWindowIsLaidOutAt768WithTheSidebarBesideThePanel) {
  // The layout's own size before it was placed is no narrow window.
  EXPECT_FALSE(log.has(QStringLiteral("Width below minimum"))) << "a 1200-pixel window";
  // The layout keeps 768 pixels even though the window is 700 wide, so its right edge runs past
  // the window.
  window->resize(700, 600);
  layout->setGeometry(window->rect());
  drain();
  EXPECT_TRUE(log.has(QStringLiteral("Width below minimum (700.0 < 768.0), forcing desktop layout")));
  EXPECT_TRUE(layout->sidebar()->isVisible());
  EXPECT_EQ(layout->sidebar()->width(), 280);
  // The panel takes what the 280-pixel sidebar leaves: 768 - 280 = 488 pixels, starting at x =
  // 280.
  EXPECT_EQ(layout->contentPanel()->geometry(), QRect(280, 0, 768 - 280, 600));
  // The handle is 16 pixels wide and centred on the border at 280, so it starts at 280 - 8 = 272
  // and overlaps both neighbours.
  EXPECT_EQ(layout->resizeHandle()->geometry(), QRect(272, 0, 16, 600));
}

// Walks one layout through a series of states and checks the same six properties after every step.
TEST_F(LayoutWidgets, FullScreenCollapseAndTheAskAIButtonFollowTheLibrary) {
  struct Step {
    const char* name;
    std::function<void()> act;
    bool sidebar, handle, toggle, askAI, separator;
    DesktopContentPanel::View view;
  };
  using View = DesktopContentPanel::View;
  auto& lib = world.library;
  // The steps build on each other, so their order matters: "collapsed" expects the home panel
  // because the step before closed the recording. Full screen hides the toggle button along with
  // the sidebar, while collapsing shows it. The Ask AI button is hidden while a recording or the
  // Ask AI view is shown.
  const std::vector<Step> steps{
      {"at start", [] {}, true, true, false, true, true, View::recordingActions},
      {"a recording opened", [&] { lib.setSelectedFileId("f1"); }, true, true, false, false, true, View::recording},
      {"full screen", [&] { lib.setFullScreen(true); }, false, false, false, false, false, View::recording},
      {"back, recording closed", [&] { lib.exitFullScreen(); lib.setSelectedFileId(std::nullopt); }, true, true, false,
       true, true, View::recordingActions},
      {"collapsed", [&] { layout->resizeState().toggle(); }, false, false, true, true, false, View::recordingActions},
      {"Ask AI pressed",
       [&] { QTest::mouseClick(layout->askAIButton(), Qt::LeftButton); }, false, false, true, false, false,
       View::askAIFull},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.act();
    // The visible state is read after queued events and deletions have run.
    drain();
    EXPECT_EQ(layout->sidebar()->isVisible(), s.sidebar);
    EXPECT_EQ(layout->resizeHandle()->isVisible(), s.handle);
    EXPECT_EQ(layout->toggleButton()->isVisible(), s.toggle);
    EXPECT_EQ(layout->askAIButton()->isVisible(), s.askAI);
    EXPECT_EQ(layout->contentPanel()->showsSeparator(), s.separator);
    EXPECT_EQ(layout->contentPanel()->shownView(), s.view);
  }
}

// The view is identified by file and time together. Setting f1 at 10 twice keeps the widget, while
// f1 at 42 replaces it.
TEST_F(LayoutWidgets, TheSameRecordingAtAnotherTimeIsAFreshView) {
  world.library.setSelectedFileId("f1", 10);
  // A QPointer turns null when its widget is destroyed, so it can show that the old view is really
  // gone and not just hidden.
  QPointer<QWidget> first = layout->contentPanel()->shownWidget();
  world.library.setSelectedFileId("f1", 10);
  EXPECT_EQ(layout->contentPanel()->shownWidget(), first.data());
  world.library.setSelectedFileId("f1", 42);
  // Lets a pending deletion of the old view run before the pointer is checked.
  drain();
  EXPECT_TRUE(first.isNull());
  EXPECT_NE(layout->contentPanel()->shownWidget(), nullptr);
}

TEST_F(LayoutWidgets, ABusyScreenRecordingDimsNewAudioRecordingWhichThenIgnoresClicks) {
  app::MacRecordingProvider::Flags busy;
  // The provider's flags are set directly, so the busy state needs no actual recording.
  busy.isHUDModeActive = true;
  world.screen.setFlags(busy);
  auto* button = layout->sidebar()->newItemButton();
  button->toggleDropdown();
  advance(250ms);
  const auto entries = button->entryWidgets();
  // Guards the indexing below; entry 0 is the audio recording and entry 1 the screen recording.
  ASSERT_EQ(entries.size(), 6);
  EXPECT_TRUE(entries[0]->isDisabled());
  EXPECT_EQ(entries[0]->cursor().shape(), Qt::ForbiddenCursor);
  EXPECT_FALSE(entries[1]->isDisabled());
  QTest::mouseClick(entries[0], Qt::LeftButton);
  drain();
  // A working entry closes the dropdown, as the upload test checks, so a menu that is still open
  // means the click was not acted on.
  EXPECT_TRUE(button->isOpen());  // nothing happened
  EXPECT_FALSE(world.audio.isHUDModeActive());
}

// An upload takes the open folder's id, or "recents" when no folder is selected. A picker that
// returns no path leads to no upload at all.
TEST_F(LayoutWidgets, UploadRecordingGoesToTheOpenFolderAndACancelledPickerStartsNothing) {
  struct Case {
    const char* name;
    std::optional<QString> folder;  // none: Recents
    std::optional<QString> picked;
    std::optional<QString> expectedFolder;
  };
  for (const Case& c : std::vector<Case>{{"cancelled", std::nullopt, std::nullopt, std::nullopt},
                                         {"Recents", std::nullopt, "/tmp/media/Team call.mp4", "recents"},
                                         {"My Recordings", "private", "/tmp/media/Team call.mp4", "private"}}) {
    SCOPED_TRACE(c.name);
    // The world is shared by the rows, so calls recorded for an earlier row must not be counted
    // again.
    world.uploads.calls.clear();
    if (c.folder) {
      app::Folder f;
      f.id = *c.folder;
      world.library.setSelectedFolder(f);
    } else {
      world.library.setSelectedFolder(std::nullopt);
    }
    // What the file picker will return; an empty optional plays the user cancelling it.
    world.pickedFile = c.picked;
    auto* button = layout->sidebar()->newItemButton();
    button->openDropdown();
    advance(250ms);
    // Position 4 is "Upload Recording" in the order pinned by the NewItemMenu test.
    QTest::mouseClick(button->entryWidgets()[4], Qt::LeftButton);
    advance(250ms);
    EXPECT_FALSE(button->isOpen());
    // One upload or none, depending on the row. A wrong count ends the test before calls[0] is
    // read.
    ASSERT_EQ(world.uploads.calls.size(), c.expectedFolder ? 1u : 0u);
    if (c.expectedFolder) {
      EXPECT_EQ(world.uploads.calls[0].folderId, *c.expectedFolder);
      EXPECT_EQ(world.uploads.calls[0].teamId, kTeam);
      // The upload is named after the last part of the picked path, with its extension:
      // "/tmp/media/Team call.mp4" gives "Team call.mp4".
      EXPECT_EQ(world.uploads.calls[0].name, "Team call.mp4");
    }
  }
}

// Opens the folder menu, tries to rename a system folder by double click, and then closes the menu
// with a click outside its card.
TEST_F(LayoutWidgets, TheFolderMenuClosesOnAnOutsideClickAndSystemFoldersDoNotRename) {
  auto* picker = layout->sidebar()->folderPicker();
  QTest::mouseClick(picker, Qt::LeftButton);
  advance(250ms);
  ASSERT_TRUE(picker->isOpen());
  const auto items = picker->items();
  ASSERT_EQ(items.size(), 3);
  // The card's width comes from the picker's own width through menuWidth(), which keeps it between
  // 200 and 300.
  EXPECT_EQ(picker->menu()->card()->width(), app::SidebarFolderPicker::menuWidth(picker->width()));
  QTest::mouseDClick(items[0], Qt::LeftButton);
  EXPECT_FALSE(items[0]->isEditing());
  // A system folder has no menu entries, and for it no menu object is built either, instead of an
  // empty one.
  EXPECT_EQ(items[0]->buildContextMenu(), nullptr);
  // A click beside the card.
  QTest::mouseClick(picker->menu(), Qt::LeftButton, {}, QPoint(window->width() - 5, window->height() - 5));
  // The picker counts as closed at once, but the menu widget is still around until the clock has
  // moved on; hence the separate null check after advance().
  EXPECT_FALSE(picker->isOpen());
  advance(250ms);
  EXPECT_EQ(picker->menu(), nullptr);
}

// Entering selection mode hides the new-item button and shows delete and move, which stay disabled
// until a file is chosen.
TEST_F(LayoutWidgets, SelectionModeSwapsTheNewItemButtonForBatchActionsEnabledByAChoice) {
  auto* sidebar = layout->sidebar();
  struct Step {
    const char* name;
    std::function<void()> act;
    bool newItem, batch, batchEnabled;
  };
  // Each step starts from the state the one before it left, so the rows cannot be reordered or run
  // alone.
  const std::vector<Step> steps{
      {"browsing", [] {}, true, false, false},
      {"selection, nothing chosen", [&] { world.library.enterSelectionMode(); }, false, true, false},
      {"one file chosen", [&] { world.library.toggleFileSelection("f1"); }, false, true, true},
      {"left again", [&] { world.library.exitSelectionMode(); }, true, false, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.act();
    drain();
    EXPECT_EQ(sidebar->newItemButton()->isVisible(), s.newItem);
    EXPECT_EQ(sidebar->deleteButton()->isVisible(), s.batch);
    EXPECT_EQ(sidebar->moveButton()->isVisible(), s.batch);
    // The enabled state is compared just while the batch buttons are shown; for the other rows
    // batchEnabled has no effect.
    if (s.batch) {
      EXPECT_EQ(sidebar->deleteButton()->isEnabled(), s.batchEnabled);
      EXPECT_EQ(sidebar->moveButton()->isEnabled(), s.batchEnabled);
    }
  }
}

TEST_F(LayoutWidgets, AnOpenedFileOffersTheWayBackToTheLibrary) {
  world.library.setSelectedFileId("f1");
  drain();
  ASSERT_EQ(layout->contentPanel()->shownView(), DesktopContentPanel::View::recording);
  auto* back = find<app::IconButton>("recordingBackButton");
  ASSERT_NE(back, nullptr);
  ASSERT_TRUE(back->isVisible());
  // The click has to clear the library's selected file. The panel then returns to the home view by
  // following that state.
  QTest::mouseClick(back, Qt::LeftButton);
  drain();
  EXPECT_EQ(world.library.selectedFileId(), std::nullopt);
  EXPECT_EQ(layout->contentPanel()->shownView(), DesktopContentPanel::View::recordingActions);
}

// Every way of starting a recording asks for the one-time AI consent first.
TEST_F(LayoutWidgets, NoRecordingStartsFromAnyEntryWithoutConsent) {
  // Holds just the two recorders, which is all that the menu's two recording actions need in this
  // test.
  app::AppProviders registry;
  registry.screenRecording = &world.screen;
  registry.audioRecording = &world.audio;
  app::AppMenuActions::Hooks hooks;
  hooks.context = [this]() -> QWidget* { return window; };
  app::AppMenuActions menu(registry, hooks);
  app::SystemTrayService::Callbacks tray;
  // Fills in the tray's callbacks as the tray would use them, so that they can be called directly
  // without a tray icon.
  app::RecordingStarter::installTrayCallbacks(tray, world.screen, world.audio);
  // Waits for both recorders to leave recording mode, so an active HUD afterwards can come only
  // from the entry under test.
  const auto stopBoth = [this] {
    run(world.screen.deactivateRecordingMode());
    run(world.audio.deactivateRecordingMode());
  };
  const auto homePanelButton = [this](const char* name) {
    return [this, name] { QTest::mouseClick(find<QWidget>(QString::fromLatin1(name)), Qt::LeftButton); };
  };
  using Action = app::SidebarNewItemActions::Action;
  // Returns the action to run later, not its result. The inner lambda copies action, because the
  // outer call has returned by the time it runs.
  const auto sidebarEntry = [this](Action action) {
    return [this, action] {
      auto* button = layout->sidebar()->newItemButton();
      button->openDropdown();
      advance(250ms);
      // The object name ends with the numeric value of the action, so the entry is found by what
      // it does rather than by its position.
      QTest::mouseClick(find<QWidget>(QStringLiteral("newItem_%1").arg(int(action))), Qt::LeftButton);
    };
  };
  // A label for the trace, the way to start, and the recorder that should become active.
  struct Entry {
    const char* name;
    std::function<void()> start;
    app::MacRecordingProvider* target;
  };
  const std::vector<Entry> entries = {
      {"sidebar: new audio recording", sidebarEntry(Action::audioRecording), &world.audio},
      {"sidebar: new screen recording", sidebarEntry(Action::screenRecording), &world.screen},
      {"menu bar: New Audio Recording", [&] { menu.audioRecording(); }, &world.audio},
      {"menu bar: New Screen Recording", [&] { menu.screenRecording(); }, &world.screen},
      {"tray: Start Audio Recording", [&] { tray.onStartAudioRecording(); }, &world.audio},
      {"tray: Start Screen Recording", [&] { tray.onStartScreenRecording(); }, &world.screen},
      {"home panel: New Audio Recording", homePanelButton("newAudioRecordingButton"), &world.audio},
      {"home panel: New Screen Recording", homePanelButton("newScreenRecordingButton"), &world.screen},
  };
  for (const Entry& e : entries) {
    // Eight entries with consent refused and then given make sixteen rounds, each beginning with
    // both recorders stopped and the counter at zero.
    for (const bool consent : {false, true}) {
      SCOPED_TRACE(std::string(e.name) + (consent ? ", consent given" : ", consent refused"));
      stopBoth();
      world.consent = consent;
      world.consentAsked = 0;
      e.start();
      drain();
      // Exactly one question per start: 0 would mean the entry skipped consent, 2 that the user is
      // asked twice.
      EXPECT_EQ(world.consentAsked, 1);
      // The target recorder is active if consent was given and idle if it was refused.
      EXPECT_EQ(e.target->isHUDModeActive(), consent);
      // Whichever entry was used, the two recorders must not be active together.
      EXPECT_FALSE(world.screen.isHUDModeActive() && world.audio.isHUDModeActive());
    }
  }
  // The last round leaves the screen recorder active, so both are stopped again before the fixture
  // is torn down.
  stopBoth();
}

namespace {

// Notes every address it is given but reports failure, so a test can check both the attempt and
// the message that follows.
class FailingBrowser : public app::UrlLauncher {
 public:
  bool openUrl(const QUrl& url) override {
    opened << url.toString();
    return false;
  }
  QStringList opened;
};

}  // namespace

TEST_F(LayoutWidgets, MenuItemsSayInAToastWhatTheyCannotDo) {
  // Collects the texts of all toasts currently under the window, whichever action produced them.
  const auto toasts = [this] {
    QStringList out;
    for (auto* t : window->findChildren<app::CustomToast*>()) out << t->content().message;
    return out;
  };
  FailingBrowser browser;
  app::AppProviders none;  // no recording, dictation or upload holders
  app::AppProviders registry;
  registry.library = &world.library;
  registry.teams = &world.teams;
  registry.uploads = &world.uploads;
  registry.screenRecording = &world.screen;
  registry.audioRecording = &world.audio;
  registry.dictation = &world.dictation;
  // Builds a fresh set of hooks for each menu. They refer to browser and the fixture, which
  // therefore have to outlive both menus; browser does, being declared before them.
  const auto hooksOf = [&] {
    app::AppMenuActions::Hooks hooks;
    hooks.context = [this]() -> QWidget* { return window; };
    hooks.browser = &browser;
    // Finishes at once with a default result, which the menu must report as a build without its
    // own updater.
    hooks.checkForUpdates = []() -> QCoro::Task<app::SoftwareUpdateService::CheckResult> { co_return {}; };
    // The picked file is read when the hook is called, so a case can set it just before it starts
    // an upload.
    hooks.pickMediaFile = [this](QWidget*) { return world.pickedFile; };
    return hooks;
  };
  app::AppMenuActions bare(none, hooksOf());
  app::AppMenuActions full(registry, hooksOf());
  QTemporaryDir media;
  const QString video = media.filePath("Team call.mp4");
  // Creates an empty file so that the picked path exists. The temporary QFile closes it at the end
  // of the statement.
  QFile(video).open(QIODevice::WriteOnly);

  struct Case {
    const char* name;
    std::function<void()> act;
    QString toast;
  };
  // The bare menu has no providers and the full one has them all. Every row expects a different
  // text, so a toast left from an earlier row cannot satisfy a later one.
  const std::vector<Case> cases = {
      {"audio recording without its holder", [&] { run(bare.audioRecording()); }, "Audio recording cannot start: no recorder is set up in this window"},
      {"screen recording without its holder", [&] { run(bare.screenRecording()); },
       "Screen recording cannot start: no recorder is set up in this window"},
      {"dictation without its holder", [&] { run(bare.dictation()); }, "Dictation cannot start: it is not set up in this window"},
      {"upload without its holders", [&] { run(bare.uploadRecording()); }, "Uploading cannot start: no library is set up in this window"},
      {"screen recording while audio records",
       [&] {
         // No recorder here: the audio holder is put in its recording state.
         app::MacRecordingProvider::Flags recording;
         recording.isRecording = true;
         recording.isHUDModeActive = true;
         world.audio.setFlags(recording);
         run(full.screenRecording());
         // Clears the recording state again, so that the rows and checks that follow start with an
         // idle audio recorder.
         world.audio.setFlags({});
       },
       "Stop the audio recording before starting a screen recording"},
      {"updates without an updater", [&] { run(full.checkForUpdates()); }, "This build updates through the system's package manager"},
      {"help without a browser", [&] { full.help(); }, "Could not open the help page: no browser is available"},
      {"website without a browser", [&] { full.visitWebsite(); }, "Could not open the website: no browser is available"},
      {"upload of a picked file, like a dropped one",
       [&] {
         world.pickedFile = video;
         run(full.uploadRecording());
       },
       "Importing 1 video..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.act();
    drain();
    // On failure the toasts that are present are printed, which tells a wrong text from none at
    // all.
    EXPECT_TRUE(toasts().contains(c.toast)) << qPrintable(toasts().join(" | "));
  }
  // "New Dictation" starts one that pastes.
  run(full.dictation());
  drain();
  EXPECT_TRUE(world.dictation.isListening());
  EXPECT_TRUE(world.dictation.autoPaste());
  // Ends the dictation and waits for it, so that nothing is still listening when the fixture goes
  // down.
  run(world.dictation.cancelDictation());
  EXPECT_FALSE(world.dictation.isDictationModeActive());
  // Both addresses were passed to the browser in the order of the rows, so the toasts came after a
  // real attempt to open them.
  EXPECT_EQ(browser.opened, (QStringList{"https://vantrel.io/help", "https://vantrel.io"}));
  // One upload in total: the full menu started it, and the bare menu's attempt added none.
  ASSERT_EQ(world.uploads.calls.size(), 1u);
  EXPECT_EQ(world.uploads.calls[0].path, video);
  EXPECT_EQ(world.uploads.calls[0].teamId, kTeam);
  EXPECT_EQ(world.uploads.calls[0].folderId, "recents");
  EXPECT_EQ(world.uploads.calls[0].name, "Team call.mp4");
  // Screen recording was asked for twice, without a holder and during an audio recording, and
  // neither request may have switched it on.
  EXPECT_FALSE(world.screen.isHUDModeActive());
}
