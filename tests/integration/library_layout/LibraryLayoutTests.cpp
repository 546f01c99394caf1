// The desktop library as a new user meets it, against the fake service:
// Recents, a folder switch, an inline rename, a debounced search, paging at
// the end of the list, and the pending, upload and import rows. With
// VANTREL_LAYOUT_SHOTS=<dir> it saves screenshots in both themes at 768 and
// 1200 points wide.
#include "LayoutWorld.h"
#include "LibraryServiceTest.h"

#include "features/library/desktop/DesktopSidebar.h"
#include "features/library/desktop/ResponsiveLibraryLayout.h"
#include "features/library/desktop/SidebarFileList.h"
#include "features/library/desktop/SidebarFolderPicker.h"
#include "features/library/desktop/SidebarFolderPickerItem.h"
#include "features/library/desktop/SidebarNewItemButton.h"
#include "features/library/desktop/SidebarPopupMenu.h"
#include "features/library/desktop/SidebarSearchField.h"
#include "services/models/UserSettings.h"
#include "widgets/CustomToast.h"
#include "widgets/ThemeController.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

using app::PendingItemState;
using app::ResponsiveLibraryLayout;
using app::SidebarListPlan;
using namespace librarytest;
using namespace layouttest;
using namespace std::chrono_literals;

namespace {

// Folder id shared by the two seeded call files, the upload in the first test, and the rename and
// delete requests checked in the second.
constexpr const char* kFolder = "fld_2d9e6a10";

// Each test gets a real layout in a window of its own, fed by a service seeded with 42 files.
// Tests act through the widgets or through world, wait with waitUntil() for what the service
// answers, and call advance() for what an app timer must do. A wait on an app timer alone would
// run out, since waiting does not move the virtual clock.
class LibraryLayout : public LibraryServiceTest {
 protected:
  void SetUp() override {
    LibraryServiceTest::SetUp();
    QJsonArray files;
    const QDateTime newest(QDate(2024, 3, 31), QTime(12, 0), Qt::UTC);
    const QStringList topics{"Weekly product sync", "Design review", "Customer interview", "Sprint planning",
                             "Budget check-in"};
    // Titles cycle through the five topics while the number keeps counting, so i = 1, 6, 11 ... 36
    // give "Design review #2", "#7", "#12" ... "#37": the eight matches the search test counts.
    // Each file is an hour older than the one before.
    for (int i = 0; i < 40; ++i) {
      files.append(seedFile(QStringLiteral("file_%1").arg(i, 2, 10, QLatin1Char('0')),
                            newest.addSecs(-3600 * i).toString(Qt::ISODate),
                            QStringLiteral("%1 #%2").arg(topics[i % topics.size()]).arg(i + 1)));
    }
    // Both calls date from early February, before the oldest of the 40 files above (29 March,
    // 21:00 UTC).
    for (int i = 0; i < 2; ++i) {
      QJsonObject f = seedFile(QStringLiteral("call_%1").arg(i), QStringLiteral("2024-02-0%1T10:00:00Z").arg(i + 1),
                               QStringLiteral("Call with Northwind %1").arg(i + 1));
      f["folderId"] = kFolder;
      files.append(f);
    }
    // The service is filled before the layout exists, so the layout's first requests already find
    // the files.
    putState(QJsonObject{{"files", files}});
    app::UserSettings user;
    user.name = "Demo User";
    world.settings.setUserSettings(user);
    // The theme controller is one instance for the whole process, so a theme left by an earlier
    // test would otherwise carry over.
    app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
    window = new QWidget;
    window->resize(1200, 800);
    layout = new ResponsiveLibraryLayout(world.providers(), window);
    layout->setGeometry(window->rect());
    window->show();
  }
  void TearDown() override {
    // Deleting the window takes the layout with it while world, which the layout was built on, is
    // still alive. The drain then finishes deferred deletions before the base class tears down.
    delete window.data();
    drain();
    LibraryServiceTest::TearDown();
  }

  static void drain() {
    for (int i = 0; i < 3; ++i) {
      // Deferred deletions are sent explicitly because processEvents() leaves them queued when no
      // event loop is running. The three rounds let handlers that post further events or deletions
      // have those handled too.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
    }
  }
  // The network answers in real time; app timers run on the virtual clock.
  bool waitUntil(const std::function<bool()>& done, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
      // The condition is tested before the time limit, so one that already holds succeeds without
      // handling any event.
      if (t.elapsed() > timeoutMs) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
  }
  void advance(std::chrono::milliseconds step) {
    // Timers that come due may only post events; the drain delivers those before the caller checks
    // anything.
    time.clock.advance(step);
    drain();
  }
  app::DesktopSidebar* sidebar() const { return layout->sidebar(); }
  app::SidebarFileList* list() const { return sidebar()->list(); }
  int fileRows() const {
    int n = 0;
    // Adds 1 for each match. Pending, upload and import rows have other prefixes and are not
    // counted.
    for (const QString& key : list()->rowKeys()) n += key.startsWith("fileRow_");
    return n;
  }
  QStringList toasts() const {
    QStringList out;
    for (auto* t : window->findChildren<app::CustomToast*>()) out << t->content().message;
    return out;
  }
  // A null query counts every request to exactly /v2/files; any other, even an empty one, counts
  // only those whose searchQuery equals it, and a request without that parameter reads as empty.
  // Assistant searches have a longer path and are left out.
  int filesRequests(const QString& query = QString()) {
    int n = 0;
    for (const QJsonValue& r : service().requests()) {
      if (r["path"] != "/v2/files") continue;
      if (!query.isNull() && r["query"]["searchQuery"].toString() != query) continue;
      ++n;
    }
    return n;
  }
  // Does nothing unless the variable is set. Otherwise each name gives four pictures, such as
  // recents_dark_768.png.
  void shoot(const QString& name) {
    const QString dir = qEnvironmentVariable("VANTREL_LAYOUT_SHOTS");
    if (dir.isEmpty()) return;
    QDir().mkpath(dir);
    for (int width : {768, 1200}) {
      for (auto brightness : {app::Theme::Brightness::light, app::Theme::Brightness::dark}) {
        app::ThemeController::instance().setBrightness(brightness, false);
        window->resize(width, 800);
        // The layout is sized by hand after each window resize, as in SetUp().
        layout->setGeometry(window->rect());
        drain();
        const QString theme = brightness == app::Theme::Brightness::dark ? "dark" : "light";
        window->grab().save(QStringLiteral("%1/%2_%3_%4.png").arg(dir, name, theme).arg(width));
      }
    }
    // Puts back the theme and size from SetUp(), so the steps that follow run under the same
    // conditions with or without screenshots.
    app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
    window->resize(1200, 800);
    layout->setGeometry(window->rect());
    drain();
  }

  // Declared before world, so the virtual clock is there before world is built and outlives it.
  VirtualTime time;
  LayoutWorld world{api(), *prefs.store};
  QPointer<QWidget> window;
  // Not cleared when the layout is deleted, unlike the QPointer above; a test that deletes it must
  // assign a new one before calling sidebar() or list().
  ResponsiveLibraryLayout* layout = nullptr;
};

}  // namespace

TEST_F(LibraryLayout, ANewUserBrowsesSearchesAndPagesTheLibrary) {
  // First shown: the team's folders and the first page of Recents.
  ASSERT_TRUE(waitUntil([&] { return fileRows() == 25; }));
  EXPECT_EQ(list()->shownView(), SidebarListPlan::View::list);
  EXPECT_EQ(sidebar()->folderPicker()->label(), "Recents");
  EXPECT_EQ(countRequests("GET", QStringLiteral("/v2/folders/") + kTeam), 1);
  ASSERT_TRUE(waitUntil([&] { return world.library.folders().data.size() == 1; }));

  // Unfinished work above the files.
  world.library.addPendingItem(makePendingItem("rec_live", PendingItemState::active));
  auto failed = makePendingItem("rec_failed", PendingItemState::failed);
  failed.displayName = "Standup recording";
  failed.localBackupPath = "/tmp/none.m4a";
  world.library.addPendingItem(failed);
  app::UploadData upload;
  upload.fileId = "1711900000000";
  upload.fileName = "Quarterly review.mov";
  upload.folderId = kFolder;  // another folder: listed only under Recents
  upload.progress = 0.42;
  upload.mimeType = "video/quicktime";
  // Taken from the virtual clock, the one the app's timers run on.
  upload.createdAt = time.clock.now();
  world.uploads.addFileToUploads(upload);
  app::ImportData import;
  import.fileId = "file_01";  // the service's record already listed: the import row stands for it
  import.folderId = "recents";
  import.fileName = "Conference keynote";
  import.url = "https://video.example.test/keynote";
  import.status = app::ImportStatus::downloading;
  import.createdAt = time.clock.now();
  world.uploads.addImport(import);
  drain();
  // The order matters as well as the presence: pending items first, then the upload, then the
  // import.
  const QStringList kinds = list()->rowKeys().mid(0, 4);
  EXPECT_EQ(kinds, (QStringList{"pendingRow_rec_live", "pendingRow_rec_failed", "uploadRow_1711900000000",
                                "importRow_file_01"}));
  EXPECT_FALSE(list()->hasRow("fileRow_file_01"));
  shoot("recents");
  auto* newItem = sidebar()->newItemButton();
  newItem->openDropdown();
  advance(250ms);
  shoot("new_item_menu");
  newItem->closeDropdown();
  advance(250ms);
  // The menu must be gone, not merely hidden, after 250 ms of app time.
  EXPECT_EQ(newItem->menu(), nullptr);

  // Scrolling to the end asks for page 2 once, however often it moves meanwhile.
  service().clearRequests();
  // Holds back one file list answer for 300 ms, so the second scroll below comes before page 2 has
  // arrived.
  testsupport::ScriptedFault slow;
  slow.path = "/v2/files";
  slow.delayMs = 300;
  slow.times = 1;
  service().scriptFault(slow);
  QScrollBar* bar = list()->verticalScrollBar();
  // Until the rows are laid out the maximum is 0, and neither scroll below would move anything.
  ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
  bar->setValue(bar->maximum() - 10);
  bar->setValue(bar->maximum());
  // 40 topic files and 2 calls: the library holds file_01 too, though it has no file row of its
  // own.
  ASSERT_TRUE(waitUntil([&] { return world.library.files().data.size() == 42; }));
  drain();
  EXPECT_EQ(fileRows(), 41);  // less the one shown as its import
  EXPECT_EQ(filesRequests(), 1);
  EXPECT_EQ(service().requests().at(0).toObject()["query"].toObject()["page"].toString(), "2");
  EXPECT_FALSE(world.library.files().hasMore);

  // Typing: one search 300 ms after the last key, then clearing lists all at once.
  service().clearRequests();
  QLineEdit* field = sidebar()->searchField()->lineEdit();
  QTest::keyClicks(field, "Des");
  // The second burst must restart the delay. Counted from "Des", the search would go out 100 ms
  // into the next step of 299 ms, and the check for no requests would fail.
  advance(200ms);
  QTest::keyClicks(field, "ign");
  advance(299ms);
  EXPECT_EQ(service().requests().size(), 0);
  advance(1ms);
  // Eight names match; "Design review #2" is the file shown as its import.
  ASSERT_TRUE(waitUntil([&] { return world.library.files().data.size() == 8; }));
  drain();
  EXPECT_EQ(fileRows(), 7);
  const QJsonArray searches = requestsTo("/v2/files/assistant-search/");
  ASSERT_EQ(searches.size(), 1);
  // The quotes make this match the whole word as sent, so a search for "Des" alone would not pass.
  EXPECT_TRUE(searches[0].toObject()["body"].toString().contains("\"Design\""));
  // Counts requests of every kind: the search must not also reload the plain list.
  EXPECT_EQ(service().requests().size(), 1);
  shoot("search");
  QTest::mouseClick(sidebar()->searchField()->clearButton(), Qt::LeftButton);
  drain();
  // No wait on the app's clock: the list goes out at once (the service logs it in its own time).
  ASSERT_TRUE(waitUntil([&] { return filesRequests("") >= 1; }));
  EXPECT_EQ(filesRequests(""), 1);
  // Clearing goes back to the first page, not to all 42 files: 25 less the one shown as its
  // import.
  ASSERT_TRUE(waitUntil([&] { return fileRows() == 24; }));

  // A search with no match shows its own empty state; the pending rows go with the list.
  QTest::keyClicks(field, "zzz");
  advance(300ms);
  ASSERT_TRUE(waitUntil([&] { return list()->shownView() == SidebarListPlan::View::empty; }));
  EXPECT_EQ(list()->emptyTitle(), "No files found");
  // The failed item is still in the library; only its row is absent while the empty state shows.
  EXPECT_FALSE(list()->hasRow("pendingRow_rec_failed"));
  shoot("no_match");
  // No advance() follows: clearing is expected to skip the 300 ms delay here as well.
  field->clear();
  ASSERT_TRUE(waitUntil([&] { return fileRows() == 24; }));
}

TEST_F(LibraryLayout, SwitchingFoldersAndRenamingOneInline) {
  ASSERT_TRUE(waitUntil([&] { return fileRows() == 25 && world.library.folders().data.size() == 1; }));
  auto* picker = sidebar()->folderPicker();
  QTest::mouseClick(picker, Qt::LeftButton);
  advance(250ms);
  ASSERT_TRUE(picker->isOpen());
  QStringList names;
  for (auto* item : picker->items()) names << item->label();
  // The service's own folder comes after the three fixed entries, which is why index 3 is used for
  // it below.
  EXPECT_EQ(names, (QStringList{"Recents", "My Recordings", "Shared with Me", "Customer calls"}));
  EXPECT_TRUE(picker->items()[0]->look().showsCheck);
  shoot("folder_menu");

  // A click opens the folder once the double-click time has passed.
  service().clearRequests();
  QTest::mouseClick(picker->items()[3], Qt::LeftButton);
  // A single click has to wait, since a second one would mean rename. The interval is read from Qt
  // because it depends on the platform's setting.
  advance(std::chrono::milliseconds(QApplication::doubleClickInterval()));
  advance(250ms);
  EXPECT_FALSE(picker->isOpen());
  // Just the two call files carry this folder's id.
  ASSERT_TRUE(waitUntil([&] { return fileRows() == 2; }));
  EXPECT_EQ(picker->label(), "Customer calls");
  EXPECT_EQ(world.library.currentFolderId(), kFolder);
  // The upload bound for another folder is not listed here.
  EXPECT_TRUE(list()->rowKeys().first().startsWith("fileRow_"));

  // Double click: rename in place.
  QTest::mouseClick(picker, Qt::LeftButton);
  advance(250ms);
  auto* item = picker->items()[3];
  QTest::mouseDClick(item, Qt::LeftButton);
  // No advance() here: the edit must open at once, without the wait a single click has.
  drain();
  ASSERT_TRUE(item->isEditing());
  EXPECT_EQ(item->editor()->text(), "Customer calls");
  item->editor()->selectAll();
  // The outer spaces are typed on purpose; the label expected below is "Client calls", so they
  // must be trimmed and the inner one kept.
  QTest::keyClicks(item->editor(), "  Client calls ");
  shoot("rename");
  QTest::keyClick(item->editor(), Qt::Key_Return);
  ASSERT_TRUE(waitUntil([&] { return !item->isEditing(); }));
  EXPECT_TRUE(toasts().contains("Folder renamed successfully"));
  // The same item is read after the rename, so this relies on the picker keeping that widget and
  // updating its label.
  ASSERT_TRUE(waitUntil([&] { return item->label() == "Client calls"; }));
  EXPECT_EQ(picker->label(), "Client calls");
  EXPECT_EQ(requestsTo(QStringLiteral("/v2/folders/") + kFolder + "/rename").size(), 1);

  // Deleting the open folder opens Recents again.
  QMenu* menu = picker->items()[3]->buildContextMenu();
  ASSERT_NE(menu, nullptr);
  QStringList entries;
  // A separator is noted as an empty string, so its place between the entries is checked too.
  for (QAction* a : menu->actions()) entries << (a->isSeparator() ? QString() : a->text());
  EXPECT_EQ(entries, (QStringList{"Rename", "", "Delete"}));
  menu->actions().last()->trigger();
  drain();
  auto* confirm = window->findChild<QWidget*>("deleteFolderConfirmButton");
  ASSERT_NE(confirm, nullptr);
  auto* text = window->findChild<QLabel*>("deleteFolderText");
  ASSERT_NE(text, nullptr);
  // The question must carry the new name, not the one the folder was seeded with.
  EXPECT_EQ(text->text(),
            "This will delete the folder \"Client calls\" and all its contents. This action cannot be undone.");
  shoot("delete_folder");
  QTest::mouseClick(confirm, Qt::LeftButton);
  advance(250ms);
  EXPECT_FALSE(picker->isOpen());
  // No import stands for a file in this test, so Recents shows a full page of 25.
  ASSERT_TRUE(waitUntil([&] { return picker->label() == "Recents" && fileRows() == 25; }));
  EXPECT_EQ(requestsTo(QStringLiteral("/v2/folders/") + kFolder + "/delete").size(), 1);
  // Holds only the service's folders: Recents and the other fixed entries are not part of it.
  EXPECT_TRUE(world.library.folders().data.isEmpty());
}

TEST_F(LibraryLayout, ACollapsedSidebarComesBackAtItsWidthAfterARestart) {
  ASSERT_TRUE(waitUntil([&] { return fileRows() == 25; }));
  auto* handle = layout->resizeHandle();
  // Positions are relative to the handle, and y stays at 300, so the drag is 60 points to the
  // right and nothing else.
  QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(8, 300));
  QTest::mouseMove(handle, QPoint(8 + 60, 300));
  QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(8 + 60, 300));
  drain();
  EXPECT_EQ(sidebar()->width(), 340);
  QTest::mouseClick(layout->askAIButton(), Qt::LeftButton);  // gone with the home panel
  world.library.exitAskAIMode();
  layout->resizeState().toggle();
  drain();
  EXPECT_FALSE(sidebar()->isVisible());
  shoot("collapsed");

  // A new layout, as after signing out and in, reads both back.
  delete layout;
  layout = new ResponsiveLibraryLayout(world.providers(), window);
  layout->setGeometry(window->rect());
  // A child added to a window already on screen stays hidden until shown; in SetUp() the window's
  // own show() covered it.
  layout->show();
  drain();
  EXPECT_TRUE(layout->toggleButton()->isVisible());
  QTest::mouseClick(layout->toggleButton(), Qt::LeftButton);
  drain();
  EXPECT_TRUE(layout->sidebar()->isVisible());
  // The dragged width must return, not the one a fresh sidebar starts with.
  EXPECT_EQ(layout->sidebar()->width(), 340);
}

TEST_F(LibraryLayout, MyRecordingsWithoutFilesShowsItsEmptyStateAndNoPendingRows) {
  // The first page must be in before the files are swapped for none, or Recents itself could load
  // empty.
  ASSERT_TRUE(waitUntil([&] { return fileRows() == 25; }));
  world.library.addPendingItem(makePendingItem("rec_failed", PendingItemState::failed));
  putState(QJsonObject{{"files", QJsonArray{}}});
  app::Folder mine;
  mine.id = "private";
  mine.name = "My Recordings";
  // Goes straight to the controller, so neither the picker nor its double-click delay is involved.
  sidebar()->fetchController().selectFolder(mine);
  ASSERT_TRUE(waitUntil([&] { return list()->shownView() == SidebarListPlan::View::empty; }));
  // Differs from the "No files found" of a search without matches: the empty state depends on what
  // was asked for.
  EXPECT_EQ(list()->emptyTitle(), "No recordings yet");
  EXPECT_EQ(list()->emptyLine(), "Your personal unfiled recordings will appear here");
  EXPECT_FALSE(list()->hasRow("pendingRow_rec_failed"));
  shoot("my_recordings_empty");
}
