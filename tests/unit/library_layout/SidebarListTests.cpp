// The sidebar's list as a model and the rows a user clicks, renames and
// opens menus on, with the service unreachable on a closed loopback port.
#include "LayoutWorld.h"
#include "LibraryTestKit.h"

#include "features/library/LibraryMetrics.h"
#include "features/library/desktop/DesktopSidebar.h"
#include "features/library/desktop/SidebarFileList.h"
#include "features/library/desktop/SidebarListModel.h"
#include "features/library/rows/DesktopFileListItem.h"
#include "widgets/ThemeController.h"

#include <QAbstractItemModelTester>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTest>

#include <gtest/gtest.h>

using app::File;
using app::PendingItemState;
using app::SidebarFileList;
using app::SidebarListModel;
using app::SidebarListPlan;
using namespace librarytest;
using namespace layouttest;
using namespace std::chrono_literals;

namespace {

// Tests the sidebar's list at two levels. The model tests hand SidebarListModel one plan after
// another and read its row signals through Notices, to show that a change touches no more rows
// than it must. The SidebarList tests put 2000 files in a library, show a real DesktopSidebar over
// it and send mouse events, then look at the library, the row widgets, the rename editor and the
// menus. Posted events have to be drained after a click or a library change before the result is
// read.
SidebarListPlan listPlan(const QStringList& fileIds, const QList<app::PendingItem>& pending = {}) {
  SidebarListPlan plan;
  plan.view = SidebarListPlan::View::list;
  for (const QString& id : fileIds) plan.files << makeFile(id, QStringLiteral("Name of ") + id);
  plan.pendingItems = pending;
  return plan;
}

// What a model told its views about one change.
struct Notices {
  // The spies hear only what comes after they are made, so build this once the starting plan is
  // set.
  explicit Notices(SidebarListModel& model)
      : inserted(&model, &SidebarListModel::rowsInserted), removed(&model, &SidebarListModel::rowsRemoved),
        moved(&model, &SidebarListModel::rowsMoved), changed(&model, &SidebarListModel::dataChanged),
        reset(&model, &SidebarListModel::modelReset) {}
  // "+0-1" inserted rows 0..1, "-3-3" removed, "~2-2" changed, "m5>1" moved, "reset".
  QStringList all() const {
    // Entries are grouped by kind, not by the order the signals came in: inserts, removals, moves,
    // changes, then a reset.
    QStringList out;
    for (const auto& s : inserted) out << QStringLiteral("+%1-%2").arg(s[1].toInt()).arg(s[2].toInt());
    for (const auto& s : removed) out << QStringLiteral("-%1-%2").arg(s[1].toInt()).arg(s[2].toInt());
    // Arguments 1 and 4 of rowsMoved are the first source row and the destination row. The last
    // source row is left out, so the text tells a one-row move in full, as in "m2>0".
    for (const auto& s : moved) out << QStringLiteral("m%1>%2").arg(s[1].toInt()).arg(s[4].toInt());
    for (const auto& s : changed) {
      // dataChanged carries two model indexes, top left and bottom right, where the row signals
      // carry plain numbers.
      out << QStringLiteral("~%1-%2").arg(s[0].value<QModelIndex>().row()).arg(s[1].value<QModelIndex>().row());
    }
    if (!reset.isEmpty()) out << QStringLiteral("reset");
    return out;
  }
  QSignalSpy inserted, removed, moved, changed, reset;
};

TEST(SidebarListModel, EachChangeTouchesOnlyItsRows) {
  auto renamed = listPlan({"a", "b", "c", "d"});
  renamed.files[2].name = "Renamed";
  auto pendingA = makePendingItem("p1", PendingItemState::active);
  // The copy keeps the id p1 and differs only in its duration, so the model has to see the same
  // row with new content, not a removal and an insert.
  auto ticked = pendingA;
  ticked.recordingDuration = std::chrono::seconds(12);
  const auto pendingB = makePendingItem("p2", PendingItemState::failed);
  struct Case {
    const char* what;
    SidebarListPlan before;
    SidebarListPlan after;
    QStringList notices;
    QStringList keys;
  };
  // Row numbers count the pending rows first, then the files. In the repeated id case b is listed
  // twice, yet only row 1 is inserted and the keys hold it once.
  const std::vector<Case> cases = {
      {"unchanged", listPlan({"a", "b"}), listPlan({"a", "b"}), {}, {"fileRow_a", "fileRow_b"}},
      {"one renamed", listPlan({"a", "b", "c", "d"}), renamed, {"~2-2"},
       {"fileRow_a", "fileRow_b", "fileRow_c", "fileRow_d"}},
      {"new file on top", listPlan({"a", "b"}), listPlan({"n", "a", "b"}), {"+0-0"},
       {"fileRow_n", "fileRow_a", "fileRow_b"}},
      {"two gone from the middle", listPlan({"a", "b", "c", "d"}), listPlan({"a", "d"}), {"-1-2"},
       {"fileRow_a", "fileRow_d"}},
      {"one moved up", listPlan({"a", "b", "c"}), listPlan({"c", "a", "b"}), {"m2>0"},
       {"fileRow_c", "fileRow_a", "fileRow_b"}},
      {"a repeated id is one row", listPlan({"a"}), listPlan({"a", "b", "b"}), {"+1-1"}, {"fileRow_a", "fileRow_b"}},
      // The recording's tick: only its row.
      {"tick", listPlan({"a"}, {pendingA, pendingB}), listPlan({"a"}, {ticked, pendingB}), {"~0-0"},
       {"pendingRow_p1", "pendingRow_p2", "fileRow_a"}},
      // The new last pending row loses its divider: the pending rows are drawn again.
      {"last pending goes", listPlan({"a"}, {pendingA, pendingB}), listPlan({"a"}, {pendingA}), {"-1-1", "~0-0"},
       {"pendingRow_p1", "fileRow_a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SidebarListModel model;
    // Checks the model's signals and indexes against Qt's model rules at each change. In this mode
    // a breach is logged as a warning and does not end the run.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
    model.setPlan(c.before, false, {});
    Notices notices(model);
    model.setPlan(c.after, false, {});
    EXPECT_EQ(notices.all(), c.notices);
    EXPECT_EQ(model.keys(), c.keys);
    // The notice alone would also come from a model that kept the old name, so the stored file is
    // read too.
    if (std::string(c.what) == "one renamed") EXPECT_EQ(model.fileAt(2).name, "Renamed");
  }
}

TEST(SidebarListModel, MarksSpinnersAndTheCompactForm) {
  SidebarListModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Warning);
  auto plan = listPlan({"a", "b", "c", "d"});
  plan.showsLoadMore = true;
  // The second argument puts the refresh indicator in row 0, which moves each file down by one: b
  // is row 2, c row 3 and d row 4.
  model.setPlan(plan, true, {});
  EXPECT_EQ(model.keys(), (QStringList{"refreshIndicator", "fileRow_a", "fileRow_b", "fileRow_c", "fileRow_d",
                                       "loadMoreRow"}));

  // Selecting one and checking two: those rows only.
  Notices marked(model);
  SidebarListModel::FileMarks marks;
  marks.selectedFileId = QStringLiteral("b");
  marks.checkedIds = {"c", "d"};
  model.setPlan(plan, true, marks);
  QStringList changed = marked.all();
  // Sorted because the order in which the rows are announced does not matter here.
  changed.sort();
  EXPECT_EQ(changed, (QStringList{"~2-2", "~3-3", "~4-4"}));
  // fileAt takes a model row, so the indicator counts here as well and row 2 is b.
  EXPECT_TRUE(model.isSelected(model.fileAt(2)));
  EXPECT_TRUE(model.isChecked(model.fileAt(4)));

  // The refresh indicator and the load-more row go as rows of their own.
  Notices spinners(model);
  plan.showsLoadMore = false;
  model.setPlan(plan, false, marks);
  // The load-more row was row 5, but the indicator has already gone when it is removed, so it is
  // announced as row 4.
  EXPECT_EQ(spinners.all(), (QStringList{"-0-0", "-4-4"}));

  // Every row changes height in the compact form.
  Notices compact(model);
  marks.isCompact = true;
  model.setPlan(plan, false, marks);
  EXPECT_EQ(compact.all(), (QStringList{"reset"}));
  EXPECT_TRUE(model.isCompact());
}

class SidebarList : public ::testing::Test {
 protected:
  // Config, store and client are made once for the whole suite, and each test gets its own
  // LayoutWorld around the shared client.
  static void SetUpTestSuite() {
    sessiontest::initializeConfig(QStringLiteral("http://127.0.0.1:%1/v2").arg(sessiontest::closedLoopbackPort()));
    keychain_ = new MemorySecureStore();
    api_ = new app::ApiClient(keychain_->service());
  }
  static void TearDownTestSuite() {
    // The client goes first, since it was made with the store's service.
    delete api_;
    delete keychain_;
  }

  void SetUp() override {
    app::ThemeController::instance().setBrightness(app::Theme::Brightness::light, false);
    app::FileState state;
    state.status = app::RequestStatus::succeeded;
    // File fN sits at index N, and in row N as long as nothing is pending; the tests rely on this.
    // 2000 rows are far more than an 800 pixel high sidebar can show.
    for (int i = 0; i < 2000; ++i) {
      state.data << makeFile(QStringLiteral("f%1").arg(i), QStringLiteral("Recording %1").arg(i));
    }
    world.library.setFiles(state);
    sidebar = new app::DesktopSidebar(world.providers());
    sidebar->resize(280, 800);
    sidebar->show();
    drain();
  }
  void TearDown() override {
    // The sidebar works on the providers in world, so it has to go while the fixture's members
    // still exist. The QPointer gives null if it is already gone.
    delete sidebar.data();
    drain();
  }
  static void drain() {
    for (int i = 0; i < 3; ++i) {
      // Deferred deletes are sent by name because processEvents() does not run them without an
      // event loop around it. Three rounds let work that posts more events settle.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
    }
  }
  SidebarFileList* list() const { return sidebar->list(); }
  // The point comes from the row's rect in the viewport, so a click lands on the row only while it
  // is scrolled into view.
  QPoint centreOf(const QString& key) const { return list()->visualRect(list()->indexOfKey(key)).center(); }
  void click(const QString& key, QPoint at = {}) {
    // A null point stands for the row's centre. QPoint(0, 0) is null too, so the exact corner
    // cannot be clicked through this helper.
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, at.isNull() ? centreOf(key) : at);
    drain();
  }
  QStringList entriesOf(QMenu* menu) const {
    QStringList entries;
    // A separator becomes an empty string, so entry positions match those in menu->actions().
    for (QAction* a : menu->actions()) entries << (a->isSeparator() ? QString() : a->text());
    return entries;
  }

  OwnPreferences prefs;
  VirtualTime time;
  LogCapture log;
  // Made from *prefs.store, so it must stay below prefs.
  LayoutWorld world{*api_, *prefs.store};
  QPointer<app::DesktopSidebar> sidebar;

 private:
  static inline MemorySecureStore* keychain_ = nullptr;
  static inline app::ApiClient* api_ = nullptr;
};

TEST_F(SidebarList, OnlyTheRowsInViewBecomeWidgets) {
  ASSERT_EQ(list()->rowKeys().size(), 2000);
  const int rows = int(sidebar->findChildren<app::DesktopFileListItem*>().size());
  EXPECT_GT(rows, 0);
  EXPECT_LE(rows, app::SidebarRowDelegate::keptRows + 1);  // and the one measured once, gone again
  // Scrolled far down: the rows left behind are dropped.
  list()->scrollToBottom();
  drain();
  for (int i = 0; i < 3; ++i) {
    // Small steps up from the bottom make new rows come into view each time, which gives the
    // delegate cause to let old ones go.
    list()->verticalScrollBar()->setValue(list()->verticalScrollBar()->value() - 400);
    drain();
  }
  EXPECT_LE(list()->rowDelegate().keptRowCount(), app::SidebarRowDelegate::keptRows + 40);
  // A row's height is the row widget's own.
  const QRect first = list()->visualRect(list()->indexOfKey("fileRow_f0"));
  EXPECT_EQ(first.width(), list()->viewport()->width());
}

TEST_F(SidebarList, ClicksSelectOrCheckAndTheRowsShowIt) {
  click("fileRow_f1");
  EXPECT_EQ(world.library.selectedFileId(), std::optional<QString>("f1"));
  // The thumbnail chooses the file for a batch instead.
  const QRect row = list()->visualRect(list()->indexOfKey("fileRow_f2"));
  // Aims at the middle of the thumbnail: the row's left edge, plus the padding, plus half the
  // thumbnail's width.
  click("fileRow_f2", QPoint(row.left() + app::LibraryMetrics::Row::paddingX + app::LibraryMetrics::Row::thumbnail / 2,
                             row.center().y()));
  EXPECT_TRUE(world.library.isFileSelected("f2"));
  EXPECT_NE(world.library.selectedFileId(), std::optional<QString>("f2"));  // not opened
  // Asks the delegate for the widget that stands for this row, so the check is on what the row
  // shows and not only on the library's state.
  auto* drawn = qobject_cast<app::DesktopFileListItem*>(
      list()->rowDelegate().rowWidget(list()->indexOfKey("fileRow_f2"), row.size() - QSize(0, 2)));
  ASSERT_NE(drawn, nullptr);
  EXPECT_EQ(drawn->background(), app::DesktopFileListItem::Background::checked);
  EXPECT_EQ(drawn->shownThumbnail(), app::DesktopFileListItem::Thumbnail::checkMark);
}

TEST_F(SidebarList, ARenameEditsOnlyItsRowAndEndsWithAClickOutside) {
  QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, centreOf("fileRow_f3"));
  drain();
  app::DesktopFileListItem* editor = list()->renameEditor();
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->isEditing());
  EXPECT_EQ(editor->objectName(), "fileRow_f3");
  EXPECT_EQ(editor->nameField()->text(), "Recording 3");
  EXPECT_TRUE(editor->isVisible());
  // The editor covers the row except for the gap at its bottom, which belongs to the row's rect
  // but not to the row widget.
  EXPECT_EQ(editor->geometry(),
            list()->visualRect(list()->indexOfKey("fileRow_f3")).adjusted(0, 0, 0, -app::LibraryMetrics::LibraryLayout::rowGap));
  // The only field in the list.
  EXPECT_EQ(list()->viewport()->findChildren<QLineEdit*>().size(), 1);
  // Nothing is painted under the editor, so its name does not show twice.
  const auto painted = [this](const char* key) {
    const QModelIndex index = list()->indexOfKey(QString::fromLatin1(key));
    QStyleOptionViewItem option;
    option.rect = QRect(QPoint(0, 0), list()->visualRect(index).size());
    option.widget = list();
    QImage image(option.rect.size(), QImage::Format_ARGB32_Premultiplied);
    // Starting fully transparent means that a single pixel with alpha above 0 proves that the
    // delegate drew something.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    list()->rowDelegate().paint(&painter, option, index);
    // The painter must let go of the image before its pixels are read.
    painter.end();
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        if (qAlpha(image.pixel(x, y)) != 0) return true;
      }
    }
    return false;
  };
  EXPECT_FALSE(painted("fileRow_f3")) << "the renamed row";
  // Shows that the helper does notice painting, without which the check on the renamed row would
  // prove nothing.
  EXPECT_TRUE(painted("fileRow_f2")) << "any other row";

  QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, centreOf("fileRow_f6"));
  drain();
  EXPECT_EQ(list()->renameEditor(), nullptr);
  EXPECT_TRUE(list()->viewport()->findChildren<QLineEdit*>().isEmpty());

  // The menu's Rename opens the same editor on the row.
  // The menu belongs to a row widget of its own, kept until the next menu.
  QMenu* menu = list()->buildContextMenu(list()->indexOfKey("fileRow_f4"));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(entriesOf(menu), (QStringList{"Select", "", "Move to folder", "Rename", "", "Delete"}));
  // Separators are actions too: Select is 0, the separator 1, Move to folder 2 and Rename 3.
  menu->actions()[3]->trigger();
  drain();
  ASSERT_NE(list()->renameEditor(), nullptr);
  EXPECT_EQ(list()->renameEditor()->objectName(), "fileRow_f4");
  // A new name from the library ends it.
  app::FileState state = world.library.files();
  // Index 4 is f4, the file being renamed. The change goes in through a copy of the state, and
  // setFiles passes it on to the list.
  state.data[4].name = "Recording four";
  world.library.setFiles(state);
  drain();
  EXPECT_EQ(list()->renameEditor(), nullptr);
}

TEST_F(SidebarList, PendingRowsOfferTheirMenuAndTheTickRedrawsOneRow) {
  auto failed = makePendingItem("rec_failed", PendingItemState::failed);
  failed.localBackupPath = "/tmp/none.m4a";
  world.library.addPendingItem(makePendingItem("rec_live", PendingItemState::active));
  world.library.addPendingItem(failed);
  drain();
  // Pending rows stand above the files in the order they were added, which puts the live recording
  // in row 0.
  ASSERT_EQ(list()->rowKeys().mid(0, 3), (QStringList{"pendingRow_rec_live", "pendingRow_rec_failed", "fileRow_f0"}));
  QMenu* menu = list()->buildContextMenu(list()->indexOfKey("pendingRow_rec_failed"));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(entriesOf(menu), (QStringList{"Retry Upload", "Delete"}));
  // Building the next menu deletes this one, so its entries are read first and only a guarded
  // pointer is kept.
  QPointer<QMenu> failedMenu(menu);
  QMenu* liveMenu = list()->buildContextMenu(list()->indexOfKey("pendingRow_rec_live"));
  ASSERT_NE(liveMenu, nullptr);
  EXPECT_EQ(entriesOf(liveMenu), (QStringList{"Delete"}));
  EXPECT_TRUE(failedMenu.isNull());  // went with its row widget
  // Nowhere: no menu.
  EXPECT_EQ(list()->buildContextMenu(QModelIndex()), nullptr);

  // Made after the rows were added and the menus built, so that it hears nothing but the tick.
  Notices tick(list()->rowModel());
  // Names no item, only a duration; the one active item, rec_live in row 0, is the row that must
  // change.
  world.library.updateActiveRecordingDuration(std::chrono::seconds(5));
  drain();
  EXPECT_EQ(tick.all(), (QStringList{"~0-0"}));
}

}  // namespace
