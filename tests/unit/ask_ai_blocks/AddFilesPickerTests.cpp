/*
 * Checks the file picker through key presses, scrolling and its toggles, comparing the rows and
 * texts it shows, the requests that reach the fake service, and the library's list, which the
 * picker starts from but must leave unchanged. The debounce runs on virtual time and moves with
 * advance(), while replies arrive through the event loop and are awaited with waitUntil(). Two
 * tests stand apart: one feeds the row texts from a table, the other looks at the dialog or sheet
 * that holds the picker.
 */
#include "AddFilesPickerTest.h"
#include "FakeService.h"
#include "LibraryTestKit.h"
#include "TestWait.h"

#include "features/ask_ai/widgets/AddFilesDialog.h"
#include "features/ask_ai/widgets/AddFilesListModel.h"
#include "features/ask_ai/widgets/AddFilesPicker.h"
#include "features/ask_ai/widgets/AddFilesSheet.h"
#include "features/library/LibraryProvider.h"
#include "services/ApiClient.h"
#include "widgets/DialogRoute.h"
#include "widgets/StretchyBottomSheet.h"
#include "widgets/ThemeController.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>

namespace addfilespickertest {
namespace {

TEST_F(AddFilesPickerTest, TypingWithinTheDebounceMakesOneSearchAndEmptyingListsAtOnce) {
  const QStringList libraryBefore = ids(library->files().data);
  auto* picker = open();
  EXPECT_EQ(ids(picker->rows()), libraryBefore) << "it starts from the library's list";
  // The second burst of keys restarts the wait: 200 + 299 = 499 ms after the P nothing has been
  // sent, and 1 ms later, 300 ms after the last key, one search goes out.
  QTest::keyClicks(picker->searchField(), QStringLiteral("P"));
  advance(200ms);
  QTest::keyClicks(picker->searchField(), QStringLiteral("lanning"));
  advance(299ms);
  EXPECT_TRUE(listRequests().isEmpty());
  // query() already holds the lower-cased text during the wait, while the request carries the text
  // as typed.
  EXPECT_EQ(picker->query(), QStringLiteral("planning"));
  advance(1ms);
  ASSERT_TRUE(testsupport::waitUntil([&] { return picker->list().status == app::RequestStatus::succeeded; }));
  QJsonArray sent = listRequests();
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0][QStringLiteral("path")].toString(), QStringLiteral("/v2/files/assistant-search/") + kTeam);
  EXPECT_EQ(QJsonDocument::fromJson(sent[0][QStringLiteral("body")].toString().toUtf8())["query"].toString(),
            QStringLiteral("Planning"));
  EXPECT_EQ(picker->rows().size(), 10);
  EXPECT_EQ(ids(library->files().data), libraryBefore) << "the library's list is left as it was";

  service().clearRequests();
  picker->searchField()->clear();
  // The status may still be succeeded from the search, so the new request is awaited before the
  // status is looked at.
  ASSERT_TRUE(testsupport::waitUntil([&] { return listRequests().size() == 1; })) << "at once, no 300 ms wait";
  sent = listRequests();
  EXPECT_EQ(sent[0][QStringLiteral("path")].toString(), QStringLiteral("/v2/files"));
  EXPECT_EQ(sent[0][QStringLiteral("query")][QStringLiteral("page")].toString(), QStringLiteral("1"));
  ASSERT_TRUE(testsupport::waitUntil([&] { return picker->list().status == app::RequestStatus::succeeded; }));
  EXPECT_EQ(picker->rows().size(), 25);
  EXPECT_EQ(ids(library->files().data), libraryBefore);
  EXPECT_TRUE(library->files().hasMore) << "the library still pages its own list";
}

TEST_F(AddFilesPickerTest, ScrollingNearTheEndPagesThePickersOwnList) {
  auto* picker = open();
  picker->listView()->verticalScrollBar()->setValue(picker->listView()->verticalScrollBar()->maximum());
  testsupport::drainEvents();
  ASSERT_TRUE(testsupport::waitUntil([&] { return picker->list().data.size() == kFileCount; }));
  const QJsonArray sent = listRequests();
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0][QStringLiteral("query")][QStringLiteral("page")].toString(), QStringLiteral("2"));
  EXPECT_FALSE(picker->list().hasMore);
  EXPECT_EQ(library->files().data.size(), 25) << "the library did not page";
  // The range has grown by the five new rows, so the maximum is read again; with hasMore false,
  // reaching it sends nothing.
  picker->listView()->verticalScrollBar()->setValue(picker->listView()->verticalScrollBar()->maximum());
  testsupport::drainEvents();
  EXPECT_EQ(listRequests().size(), 1) << "nothing more to load";
}

TEST_F(AddFilesPickerTest, ShownRowsLoadTheirThumbnails) {
  auto* picker = open();
  // The cast is unchecked and holds only while the view uses this model directly, without a proxy.
  auto* model = static_cast<app::AddFilesListModel*>(picker->listView()->model());
  picker->listView()->viewport()->repaint();
  // Only recordings 1 to 3 carry a thumbnailUrl, and newest first they are rows 0 to 2; row 5 is
  // recording 6, which has none.
  ASSERT_TRUE(testsupport::waitUntil([&] { return model->thumbnailCount() == 3; }));
  EXPECT_FALSE(model->index(0).data(app::AddFilesListModel::ThumbnailRole).value<QImage>().isNull());
  EXPECT_TRUE(model->index(5).data(app::AddFilesListModel::ThumbnailRole).isNull()) << "no picture: the placeholder";
}

TEST_F(AddFilesPickerTest, ClosingDropsASearchStillWaiting) {
  auto* picker = open();
  QTest::keyClicks(picker->searchField(), QStringLiteral("Sync"));
  // The picker goes while the 300 ms wait is still running; a full second then passes, so that a
  // search left behind would show up as a request.
  delete picker;
  advance(1s);
  testsupport::drainEvents(20);
  EXPECT_TRUE(listRequests().isEmpty());
}

TEST_F(AddFilesPickerTest, LockedChosenAndFetchedRecordings) {
  const QString loaded = uuidOf(2);
  const QString locked = uuidOf(1);
  const QString unloaded = uuidOf(28);  // on the second page
  const QString unknown = uuidOf(99);
  // Five ids with one repeat make four. Numbers 1 and 2 are on the library's page of 25, so 28 and
  // 99 are left to fetch, one GET each; 99 matches no recording, yet loading still ends and the id
  // stays in the count.
  auto* picker = open({locked, loaded, unloaded, unknown, loaded}, {locked});
  EXPECT_EQ(picker->title(), QStringLiteral("Add Files (4)")) << "counted at once, repeats dropped";
  ASSERT_TRUE(testsupport::waitUntil([&] { return !picker->isLoadingSelected(); }));
  const QJsonArray sent = listRequests();
  ASSERT_EQ(sent.size(), 2) << "only the two chosen ids not loaded are fetched";

  picker->toggleShowSelectedOnly();
  EXPECT_EQ(ids(picker->rows()), (QStringList{locked, loaded, unloaded})) << "loaded ones first; the unknown has no row";
  EXPECT_EQ(picker->title(), QStringLiteral("Add Files (4)"));
  auto* model = static_cast<app::AddFilesListModel*>(picker->listView()->model());
  EXPECT_EQ(model->index(0).data(app::AddFilesListModel::SecondLineRole).toString(), QStringLiteral("Current file"));
  EXPECT_TRUE(model->index(0).data(app::AddFilesListModel::LockedRole).toBool());

  picker->toggleSelection(locked);
  EXPECT_EQ(picker->selectedIds().size(), 4) << "a locked row ignores taps";
  // Nothing has been reported up to here: neither opening, nor the chosen-only view, nor a tap on
  // a locked row counts as a change.
  EXPECT_TRUE(reported.empty());
  QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("addFilesClear")), Qt::LeftButton);
  EXPECT_EQ(picker->selectedIds(), QStringList{locked}) << "the locked id survives Clear";
  EXPECT_FALSE(picker->showSelectedOnly());
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported.back(), QStringList{locked});

  // The last removable id goes in the chosen-only view: back to all.
  picker->toggleSelection(loaded);
  picker->toggleShowSelectedOnly();
  picker->toggleSelection(loaded);
  EXPECT_TRUE(picker->showSelectedOnly()) << "the locked one is still chosen";
  delete picker;
  reported.clear();
  // Without a locked id, removing the only choice empties the selection, so the picker goes back
  // to all rows, reports an empty list and drops the count from its title.
  picker = open({loaded});
  picker->toggleShowSelectedOnly();
  picker->toggleSelection(loaded);
  EXPECT_FALSE(picker->showSelectedOnly());
  EXPECT_EQ(reported.back(), QStringList());
  EXPECT_EQ(picker->title(), QStringLiteral("Add Files"));
  EXPECT_FALSE(picker->canClear());
}

TEST_F(AddFilesPickerTest, EmptyStatesAndFailures) {
  auto* picker = open();
  picker->toggleShowSelectedOnly();
  EXPECT_EQ(picker->emptyText(), QStringLiteral("No selected files"));
  picker->toggleShowSelectedOnly();
  QTest::keyClicks(picker->searchField(), QStringLiteral("nothing like it"));
  advance(300ms);
  ASSERT_TRUE(testsupport::waitUntil([&] { return picker->list().status == app::RequestStatus::succeeded; }));
  EXPECT_EQ(picker->emptyText(), QStringLiteral("No files found"));

  service().scriptFault({.method = "GET", .path = "/v2/files", .status = 500});
  picker->searchField()->clear();
  ASSERT_TRUE(testsupport::waitUntil([&] { return picker->list().status == app::RequestStatus::failed; }));
  // The query is empty again, so the text is no longer the one for a search without hits, though
  // the rows are still that search's empty result.
  EXPECT_EQ(picker->emptyText(), QStringLiteral("No files available")) << "the rows it held (none) stay";
}

TEST_F(AddFilesPickerTest, ASeededRecordingCanBeChosenAndCited) {
  // The demo seed's recordings with UUID ids, the form citations name.
  service().reset();
  // The library still holds the 25 rows loaded in SetUp, so this id is not among them and has to
  // be fetched by itself.
  const QString seeded = QStringLiteral("3f2b9c1e-7a4d-4e8b-9c21-5d6e7f8a9b0c");
  auto* picker = open({seeded});
  ASSERT_TRUE(testsupport::waitUntil([&] { return !picker->isLoadingSelected(); }));
  picker->toggleShowSelectedOnly();
  ASSERT_EQ(picker->rows().size(), 1);
  EXPECT_EQ(picker->rows().first().name, QStringLiteral("Quarterly planning review"));
  EXPECT_EQ(app::AddFilesListModel::secondLine(picker->rows().first(), false), QStringLiteral("1:02:05"));
}

TEST(AddFilesRows, DurationsAndSecondLines) {
  struct Case {
    const char* name;
    std::optional<double> seconds;
    bool locked;
    const char* line;
  };
  // Fractions are cut off, so 59.9 gives 0:59 and not 1:00. Hours appear from 3600 seconds on and
  // are not padded: 3723 is 3600 + 2 * 60 + 3, or 1:02:03. A zero or missing duration gives an
  // empty line, and a locked row shows its label in place of the 1:01 its 61 seconds would make.
  for (const Case& c : std::vector<Case>{{"59.9 s", 59.9, false, "0:59"},
                                         {"5:07", 307, false, "5:07"},
                                         {"an hour", 3600, false, "1:00:00"},
                                         {"1:02:03", 3723, false, "1:02:03"},
                                         {"zero", 0.0, false, ""},
                                         {"none", std::nullopt, false, ""},
                                         {"locked", 61, true, "Current file"}}) {
    SCOPED_TRACE(c.name);
    app::File f;
    f.duration = c.seconds;
    EXPECT_EQ(app::AddFilesListModel::secondLine(f, c.locked), QString::fromLatin1(c.line));
  }
  EXPECT_EQ(app::AddFilesListModel::displayName(app::File()), QStringLiteral("Untitled"));
}

TEST_F(AddFilesPickerTest, ADialogOnAWideWindowAndTheSheetOnANarrowOne) {
  app::DialogRoute* route = app::AddFilesSheet::push(window, {{uuidOf(3)}, {}, {}}, {library.get(), kTeam, api.get()});
  ASSERT_NE(route, nullptr);
  auto* dialog = qobject_cast<app::AddFilesDialog*>(route->content());
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->size(), QSize(480, 560));
  EXPECT_EQ(app::AddFilesSheet::pickerOf(route)->title(), QStringLiteral("Add Files (1)"));
  // The dialog is closed and events are drained before the resize, so the second push starts
  // without it. At 900 wide the picker came in a dialog; at 700 it comes in the sheet.
  route->close();
  testsupport::drainEvents();
  window->resize(700, 640);
  testsupport::drainEvents();
  route = app::AddFilesSheet::push(window, {}, {library.get(), kTeam, api.get()});
  ASSERT_NE(route, nullptr);
  EXPECT_NE(qobject_cast<app::StretchyBottomSheet*>(route->content()), nullptr);
  EXPECT_NE(app::AddFilesSheet::pickerOf(route), nullptr);
  route->close();
}

}  // namespace
}  // namespace addfilespickertest
