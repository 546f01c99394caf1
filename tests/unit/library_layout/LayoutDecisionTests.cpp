// What the desktop library's views decide to show, without a screen.
#include "LibraryTestKit.h"

#include "features/library/desktop/DesktopContentPanel.h"
#include "features/library/desktop/ResponsiveLibraryLayout.h"
#include "features/library/desktop/SidebarFolderPicker.h"
#include "features/library/desktop/SidebarFolderPickerItem.h"
#include "features/library/desktop/SidebarListPlan.h"
#include "features/library/desktop/SidebarNewItemButton.h"

#include <gtest/gtest.h>

using app::DesktopContentPanel;
using app::FileState;
using app::ImportData;
using app::PendingItemState;
using app::RequestStatus;
using app::SidebarListPlan;
using app::UploadData;
using namespace librarytest;

namespace {

// Keeps the order of the rows, so comparing the result with an expected list checks their order as
// well as their contents.
QStringList uploadIds(const QList<UploadData>& list) {
  QStringList ids;
  for (const auto& u : list) ids << u.fileId;
  return ids;
}

QStringList importIds(const QList<ImportData>& list) {
  QStringList ids;
  for (const auto& i : list) ids << i.fileId;
  return ids;
}

UploadData upload(const QString& id, const QString& folderId) {
  UploadData u;
  u.fileId = id;
  u.folderId = folderId;
  return u;
}

// Sets the id and folder and leaves the other fields at their defaults.
ImportData import(const QString& id, const QString& folderId) {
  ImportData i;
  i.fileId = id;
  i.folderId = folderId;
  return i;
}

}  // namespace

// Modes are weighed in a fixed order: Ask AI, selection, settings, open recording, and the home
// panel when none applies. Within selection mode, chosen files decide between the Ask AI view and
// the selection actions.
TEST(ContentPanelChoice, TheFirstMatchingModeWins) {
  using View = DesktopContentPanel::View;
  struct Case {
    const char* name;
    DesktopContentPanel::Modes modes;  // askAI, selection, chosen files, settings, open recording
    View expected;
  };
  // The rows overlap deliberately. With selection, settings and a recording all set but no file
  // chosen, selection still wins and gives selectionActions; the last row shows that chosen files
  // count for nothing when selection mode is off.
  const std::vector<Case> cases{
      {"nothing set: the home panel", {false, false, false, false, false}, View::recordingActions},
      {"a recording open", {false, false, false, false, true}, View::recording},
      {"settings over an open recording", {false, false, false, true, true}, View::settings},
      {"selection with nothing chosen", {false, true, false, true, true}, View::selectionActions},
      {"selection with a file chosen", {false, true, true, true, true}, View::askAISelection},
      {"Ask AI over everything", {true, true, true, true, true}, View::askAIFull},
      {"Ask AI alone", {true, false, false, false, false}, View::askAIFull},
      {"chosen ids outside selection mode do not count", {false, false, true, false, false}, View::recordingActions},
  };
  for (const Case& c : cases) {
    // Adds the row's name to a failure message, since an expectation that fails does not stop the
    // loop and the rows share the same lines.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DesktopContentPanel::chooseView(c.modes), c.expected);
  }
}

// With no visible file and no refresh, idle and pending mean loading, while succeeded and failed
// mean empty. A visible file or a running refresh gives the list whatever the status.
TEST(SidebarListChoice, LoadingEmptyOrListFromTheVisibleFilesAlone) {
  using View = SidebarListPlan::View;
  struct Case {
    const char* name;
    RequestStatus status;
    QStringList files;
    bool refreshing;
    QStringList importing;
    View expected;
  };
  // Visible means left over after imports are taken out: in the last row the files are {f1} and
  // the imports are {f1}, so nothing remains and the view is empty, not list.
  const std::vector<Case> cases{
      {"idle, nothing yet", RequestStatus::idle, {}, false, {}, View::loading},
      {"first page pending", RequestStatus::pending, {}, false, {}, View::loading},
      {"loaded empty", RequestStatus::succeeded, {}, false, {}, View::empty},
      {"failed, nothing shown", RequestStatus::failed, {}, false, {}, View::empty},
      {"failed with files kept", RequestStatus::failed, {"f1"}, false, {}, View::list},
      {"pending with files", RequestStatus::pending, {"f1"}, false, {}, View::list},
      {"refreshing an empty folder", RequestStatus::succeeded, {}, true, {}, View::list},
      {"the only file is an import", RequestStatus::succeeded, {"f1"}, false, {"f1"}, View::empty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FileState state;
    state.status = c.status;
    for (const QString& id : c.files) state.data << makeFile(id);
    SidebarListPlan::Inputs in;
    // Inputs holds a pointer to the file state, so state must stay alive until make() has
    // returned.
    in.files = &state;
    in.openFolderId = "recents";
    in.isRefreshing = c.refreshing;
    for (const QString& id : c.importing) in.imports << import(id, "recents");
    // A pending item and an upload never decide the view, and stay out of it.
    in.pendingItems << makePendingItem("p1", PendingItemState::failed);
    in.uploads << upload("u1", "recents");
    const SidebarListPlan plan = SidebarListPlan::make(in);
    EXPECT_EQ(plan.view, c.expected);
    // Outside the list view the plan carries no rows, although a pending item and an upload were
    // passed in every time.
    if (plan.view != View::list) {
      EXPECT_TRUE(plan.pendingItems.isEmpty());
      EXPECT_TRUE(plan.uploads.isEmpty());
      EXPECT_TRUE(plan.imports.isEmpty());
    }
  }
}

// Which unfinished rows a folder shows. Recents and the favourites filter take them from every
// folder, a team folder takes those with its own id, and the private and shared folders take none.
TEST(SidebarListChoice, RowsOfTheOpenFolder) {
  struct Case {
    const char* name;
    QString folder;
    QStringList pending, uploads, imports;
  };
  // Pending: p_r (recents), p_a (fld_a), p_b (fld_b), p_done (fld_a, completed).
  // Uploads and imports: one to fld_a, one to fld_b.
  const std::vector<Case> cases{
      {"Recents lists everything unfinished", "recents", {"p_r", "p_a", "p_b"}, {"u_a", "u_b"}, {"i_a", "i_b"}},
      {"the favourites filter lists everything", "favorites", {"p_r", "p_a", "p_b"}, {"u_a", "u_b"}, {"i_a", "i_b"}},
      {"a team folder lists its own", "fld_a", {"p_a"}, {"u_a"}, {"i_a"}},
      {"My Recordings hides pending items", "private", {}, {}, {}},
      {"Shared with Me hides pending items", "shared", {}, {}, {}},
  };
  // The file i_a is also passed as an import below. It must leave the file rows in every case,
  // even in "private" and "shared" where no import row takes its place, so the filter looks at all
  // imports and not just those listed.
  FileState state;
  state.status = RequestStatus::succeeded;
  state.data << makeFile("f1") << makeFile("i_a");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SidebarListPlan::Inputs in;
    in.files = &state;
    in.openFolderId = c.folder;
    // Four items differing in state and folder. The completed one shares fld_a with p_a, so for
    // fld_a the expected {p_a} shows that both the folder and the state are checked.
    in.pendingItems << makePendingItem("p_r", PendingItemState::uploading, app::PendingItemType::recording, "recents")
                    << makePendingItem("p_a", PendingItemState::failed, app::PendingItemType::recording, "fld_a")
                    << makePendingItem("p_b", PendingItemState::active, app::PendingItemType::recording, "fld_b")
                    << makePendingItem("p_done", PendingItemState::completed, app::PendingItemType::recording, "fld_a");
    in.uploads << upload("u_a", "fld_a") << upload("u_b", "fld_b");
    in.imports << import("i_a", "fld_a") << import("i_b", "fld_b");
    const SidebarListPlan plan = SidebarListPlan::make(in);
    // Order counts here too: the expected rows follow the order in which the items were added.
    EXPECT_EQ(idsOf(plan.pendingItems), c.pending);
    EXPECT_EQ(uploadIds(plan.uploads), c.uploads);
    EXPECT_EQ(importIds(plan.imports), c.imports);
    // A file that is an import in progress shows only as the import row.
    EXPECT_EQ(idsOf(plan.files), QStringList{"f1"});
  }
}

// The row needs both flags. Loading without a further page, or a further page without loading,
// leaves it hidden.
TEST(SidebarListChoice, LoadMoreRowOnlyWhileLoadingAFurtherPage) {
  struct Case {
    const char* name;
    bool loadingMore, hasMore, shown;
  };
  for (const Case& c : std::vector<Case>{{"loading page 2", true, true, true},
                                         {"loading, no further page", true, false, false},
                                         {"idle with more", false, true, false}}) {
    SCOPED_TRACE(c.name);
    FileState state;
    state.status = RequestStatus::succeeded;
    state.hasMore = c.hasMore;
    state.data << makeFile("f1");
    SidebarListPlan::Inputs in;
    in.files = &state;
    in.openFolderId = "recents";
    in.isLoadingMore = c.loadingMore;
    EXPECT_EQ(SidebarListPlan::make(in).showsLoadMore, c.shown);
  }
}

// A non-empty query replaces the folder's own texts: "shared" with "q" gives the search texts and
// the badge instead of the sharing hint.
TEST(SidebarListChoice, EmptyStateTextsPerFolderAndForASearch) {
  struct Case {
    const char* name;
    QString folder, query, title, line;
    bool searchBadge;
  };
  // The last row pins that the query is not trimmed: a single space counts as a search.
  const std::vector<Case> cases{
      {"Recents", "recents", "", "No recordings yet", "", false},
      {"a team folder", "fld_a", "", "No recordings yet", "", false},
      {"My Recordings", "private", "", "No recordings yet", "Your personal unfiled recordings will appear here", false},
      {"Shared with Me", "shared", "", "Nothing shared with you yet", "Files shared by your team members will appear here",
       false},
      {"a search in Shared with Me", "shared", "q", "No files found", "Try adjusting your search terms", true},
      {"a search of one space", "recents", " ", "No files found", "Try adjusting your search terms", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares title, line and badge as one value, so a difference in any of them fails the row.
    EXPECT_EQ(SidebarListPlan::emptyStateFor(c.folder, c.query),
              (SidebarListPlan::EmptyState{c.title, c.line, c.searchBadge}));
  }
}

// The recents, private and shared ids have no context menu. Any other id tried here gets the team
// menu, including "favorites", which therefore does not count as a system folder.
TEST(FolderPickerRules, SystemFoldersCannotBeRenamedOrDeleted) {
  using Item = app::SidebarFolderPickerItem;
  struct Case {
    const char* id;
    QStringList menu;
  };
  const QStringList teamMenu{"Rename", "", "Delete"};
  for (const Case& c : std::vector<Case>{{"recents", {}}, {"private", {}}, {"shared", {}}, {"fld_a", teamMenu},
                                         {"favorites", teamMenu}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(Item::contextMenuEntries(c.id), c.menu);
    // Ties the two rules together: a folder is a system folder exactly when its menu is empty, so
    // changing one without the other fails here.
    EXPECT_EQ(Item::isSystemFolder(c.id), c.menu.isEmpty());
    // With the icon sheet wired, team folders offer "Change Icon" first.
    EXPECT_EQ(Item::contextMenuEntries(c.id, true), c.menu.isEmpty() ? QStringList{} : QStringList{"Change Icon"} + teamMenu);
  }
}

// Covers the picker's small pure rules: which entry is marked, what a rename sends, how wide the
// menu is and the wording around deletion.
TEST(FolderPickerRules, SelectedEntryRenameNameAndMenuWidth) {
  using Item = app::SidebarFolderPickerItem;
  app::Folder open;
  open.id = "fld_a";
  // With no folder open the Recents entry is the selected one; once a folder is open, its id
  // decides and Recents is no longer marked.
  EXPECT_TRUE(Item::isSelectedEntry("recents", std::nullopt));
  EXPECT_FALSE(Item::isSelectedEntry("fld_a", std::nullopt));
  EXPECT_TRUE(Item::isSelectedEntry("fld_a", open));
  EXPECT_FALSE(Item::isSelectedEntry("recents", open));

  struct Rename {
    const char* name;
    QString text;
    std::optional<QString> sent;
  };
  // The text is trimmed first and then compared with the current name, with letter case counting.
  // "  Design " trims to "Design" and sends nothing, while "design" differs and is sent. An empty
  // optional means no request.
  for (const Rename& r : std::vector<Rename>{{"unchanged", "Design", std::nullopt},
                                             {"spaces only", "   ", std::nullopt},
                                             {"empty", "", std::nullopt},
                                             {"unchanged after trimming", "  Design ", std::nullopt},
                                             {"new name trimmed", "  Research ", QString("Research")},
                                             {"another letter case", "design", QString("design")}}) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Item::nameToSend(r.text, "Design"), r.sent);
  }

  struct Width {
    int label, menu;
  };
  // The menu follows the label's width within 200 and 300: 120 is raised to 200, 256 is kept and
  // 420 is cut to 300.
  for (const Width& w : std::vector<Width>{{120, 200}, {200, 200}, {256, 256}, {300, 300}, {420, 300}}) {
    EXPECT_EQ(app::SidebarFolderPicker::menuWidth(w.label), w.menu) << w.label;
  }
  EXPECT_EQ(Item::deleteConfirmationText("Q1"),
            "This will delete the folder \"Q1\" and all its contents. This action cannot be undone.");
  EXPECT_EQ(Item::deleteFailureText("Q1", "boom"), "Failed to delete folder \"Q1\": boom");
}

// The block is crosswise: a busy screen recording disables the audio entry and a busy audio
// recording disables the screen entry. The entry of the busy kind itself stays enabled unless both
// are busy.
TEST(NewItemMenu, ABusyRecordingModeDisablesTheOtherKindOnly) {
  using Action = app::SidebarNewItemActions::Action;
  struct Case {
    const char* name;
    bool screenBusy, audioBusy;
    bool audioDisabled, screenDisabled;
  };
  for (const Case& c : std::vector<Case>{{"nothing runs", false, false, false, false},
                                         {"screen busy", true, false, true, false},
                                         {"audio busy", false, true, false, true},
                                         {"both busy", true, true, true, true}}) {
    SCOPED_TRACE(c.name);
    const auto entries = app::SidebarNewItemButton::entries(c.screenBusy, c.audioBusy);
    // The checks below index into the list, so a wrong size has to end the test here.
    ASSERT_EQ(entries.size(), 6);
    QStringList labels;
    for (const auto& e : entries) labels << e.label;
    // The order is part of the contract: the widget tests pick entries by position, such as 0 for
    // audio and 4 for upload.
    EXPECT_EQ(labels, (QStringList{"New Audio Recording", "New Screen Recording", "Import URL", "New Dictation",
                                   "Upload Recording", "New Folder"}));
    EXPECT_EQ(entries[0].action, Action::audioRecording);
    EXPECT_EQ(entries[0].isDisabled, c.audioDisabled);
    EXPECT_EQ(entries[1].isDisabled, c.screenDisabled);
    // Entries 2 to 5 have nothing to do with the recorders' state and must stay enabled in all
    // four cases.
    for (qsizetype i = 2; i < entries.size(); ++i) EXPECT_FALSE(entries[i].isDisabled) << entries[i].label.toStdString();
  }
}

// The width used for layout is the larger of the real width and 768, so 767 becomes 768 while 768
// and 1200 are kept.
TEST(LayoutWidth, BelowTheMinimumTheLayoutIsLaidOutAt768) {
  EXPECT_EQ(app::ResponsiveLibraryLayout::layoutWidth(500), 768);
  EXPECT_EQ(app::ResponsiveLibraryLayout::layoutWidth(767), 768);
  EXPECT_EQ(app::ResponsiveLibraryLayout::layoutWidth(768), 768);
  EXPECT_EQ(app::ResponsiveLibraryLayout::layoutWidth(1200), 1200);
}
