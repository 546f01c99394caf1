// LibraryProvider's local edits, view modes and the start-up cache, without the network.
#include "LibraryTestKit.h"
#include "IdleApiClient.h"

#include "features/library/LibraryProvider.h"
#include "services/Preferences.h"
#include "services/StartupCacheService.h"

#include <gtest/gtest.h>

using app::FileState;
using app::LibraryProvider;
using app::RequestStatus;
using namespace librarytest;

namespace {

// The kit's run() is under every awaited call of these tests: a task that raises must fail the test, not hang it.
TEST(LibraryTestKitRun, ATaskThatRaisesRethrowsWithAndWithoutAValue) {
  // The co_return after the throw is not reached, but it makes the lambda a coroutine, so the
  // exception travels inside the task and run() has to rethrow it. A task without a value and one
  // with a value carry their results differently, hence both forms.
  auto failsEmpty = []() -> QCoro::Task<> {
    throw std::runtime_error("empty");
    co_return;
  };
  auto failsValued = []() -> QCoro::Task<int> {
    throw std::runtime_error("valued");
    co_return 1;
  };
  EXPECT_THROW(run(failsEmpty()), std::runtime_error);
  EXPECT_THROW(run(failsValued()), std::runtime_error);
}

// The fetch key expected further down, "team_4b81d0e2:fld_a", spells this id out, so the two must
// change together.
const QString kTeam = QStringLiteral("team_4b81d0e2");

app::Folder folder(const QString& id) {
  app::Folder f;
  f.id = id;
  f.name = QStringLiteral("Folder ") + id;
  return f;
}

// Without a parent the file belongs to no folder, which is not the same as lying in a system
// folder such as "private".
app::File fileIn(const QString& id, std::optional<QString> parentId) {
  app::File f = makeFile(id);
  f.parentId = std::move(parentId);
  return f;
}

class LibraryState : public ::testing::Test {
 protected:
  OwnPreferences prefs;
  testsupport::IdleApiClient client;
  VirtualTime time;
  LogCapture log;
  // Declared last, so it is built after the store and client it is given and destroyed before
  // them.
  LibraryProvider provider{*prefs.store, &client};

  // Replaces the whole list state in one setFiles call, which counts as one change notification.
  // Fields not set here keep FileState's defaults.
  void show(QStringList ids, RequestStatus status = RequestStatus::succeeded) {
    FileState state;
    for (const QString& id : ids) state.data << makeFile(id);
    state.status = status;
    provider.setFiles(state);
  }
};

}  // namespace

TEST_F(LibraryState, AddFileRespectsTheOpenFolderAndMovesAKnownIdToTheFront) {
  struct Case {
    const char* name;
    std::optional<QString> openFolder;
    app::File file;
    QStringList expected;
    int notifications;
  };
  // With a folder open, a file is taken in when its parent is that folder. A refused file must
  // also stay silent, hence 0 notifications. A known id is moved, not added twice: file_2 goes to
  // the front and the list stays at two entries.
  const std::vector<Case> cases{
      {"no folder open: first", std::nullopt, fileIn("file_new", "fld_a"), {"file_new", "file_1", "file_2"}, 1},
      {"the file's own folder open", "fld_a", fileIn("file_new", "fld_a"), {"file_new", "file_1", "file_2"}, 1},
      {"another folder open", "fld_b", fileIn("file_new", "fld_a"), {"file_1", "file_2"}, 0},
      {"a system folder open, file without parent", "private", fileIn("file_new", std::nullopt), {"file_1", "file_2"}, 0},
      {"an id already listed", std::nullopt, fileIn("file_2", std::nullopt), {"file_2", "file_1"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one provider, so the list is put back before each of them.
    show({"file_1", "file_2"});
    provider.setSelectedFolder(c.openFolder ? std::optional(folder(*c.openFolder)) : std::nullopt);
    // Counting starts after the list and folder are set, so the number belongs to addFile alone.
    ChangeCounter changes(&provider);
    provider.addFile(c.file);
    EXPECT_EQ(idsOf(provider.files().data), c.expected);
    EXPECT_EQ(changes.count(), c.notifications);
  }
}

TEST_F(LibraryState, AddFileDirectlyIgnoresTheOpenFolderAndMarksTheListLoaded) {
  // Starting from failed makes the change to succeeded visible.
  show({"file_1"}, RequestStatus::failed);
  // With this folder open, addFile would turn down a file from fld_a.
  provider.setSelectedFolder(folder("fld_b"));
  provider.addFileDirectly(fileIn("file_new", "fld_a"));
  EXPECT_EQ(idsOf(provider.files().data), (QStringList{"file_new", "file_1"}));
  EXPECT_EQ(provider.files().status, RequestStatus::succeeded);
}

TEST_F(LibraryState, UpdatingAFileThatIsNotListedLeavesTheListAsItIs) {
  show({"file_1", "file_2"});
  // A miss is logged but is not an error of the list: status and error text stay as they were. The
  // log shortens the id to its first eight characters, "file_els".
  provider.updateFile("file_elsewhere", "Renamed");
  EXPECT_EQ(provider.files().status, RequestStatus::succeeded);
  EXPECT_TRUE(provider.files().error.isEmpty());
  EXPECT_EQ(idsOf(provider.files().data), (QStringList{"file_1", "file_2"}));
  EXPECT_TRUE(log.has("⚠️ File not found for update: file_els..."));

  // A rename keeps the position, unlike addFile, which moves a known id to the front.
  provider.updateFile("file_2", "Renamed");
  EXPECT_EQ(provider.files().data[1].name, "Renamed");
  EXPECT_EQ(idsOf(provider.files().data), (QStringList{"file_1", "file_2"}));
}

TEST_F(LibraryState, SelectionAndViewModesFollowEachOther) {
  ChangeCounter changes(&provider);
  provider.setSelectedFileId(QStringLiteral("file_1"), 30);
  provider.setSelectedFileId(QStringLiteral("file_1"), 30);
  EXPECT_EQ(changes.count(), 1);  // the same id and position again is no change
  provider.setSelectedFileId(QStringLiteral("file_1"), 45);
  EXPECT_EQ(changes.count(), 2);  // another position reopens the recording
  EXPECT_EQ(provider.initialTimestamp(), 45);

  // Full screen is switched on here so that showSettings has something to leave further down.
  provider.setFullScreen(true);
  provider.toggleFileSelection("file_2");  // a first id enters selection mode and closes the recording
  EXPECT_TRUE(provider.isSelectionMode());
  EXPECT_FALSE(provider.selectedFileId().has_value());
  provider.toggleFileSelection("file_3");
  EXPECT_EQ(provider.selectedFileIds(), (QStringList{"file_2", "file_3"}));
  EXPECT_TRUE(provider.isFileSelected("file_3"));

  provider.showSettings();  // leaves selection mode and full screen
  EXPECT_TRUE(provider.isShowingSettings());
  EXPECT_FALSE(provider.isSelectionMode());
  EXPECT_TRUE(provider.selectedFileIds().isEmpty());
  EXPECT_FALSE(provider.isFullScreen());

  provider.toggleFileSelection("file_2");
  provider.toggleFileSelection("file_2");  // the last id removed leaves selection mode
  EXPECT_FALSE(provider.isSelectionMode());

  provider.toggleFileSelection("file_4");
  // Ask-AI mode and selection mode exclude each other, so the id picked on the line before is
  // dropped as well.
  provider.enterAskAIMode();
  EXPECT_TRUE(provider.isAskAIMode());
  EXPECT_FALSE(provider.isSelectionMode());
  EXPECT_TRUE(provider.selectedFileIds().isEmpty());
  // Opened without a position: the 45 from the earlier selection must not turn up again.
  provider.setSelectedFileId(QStringLiteral("file_9"));
  EXPECT_FALSE(provider.isAskAIMode());
  EXPECT_FALSE(provider.initialTimestamp().has_value());

  changes.reset();
  // showSettings has already left full screen, so both calls find nothing to change and must not
  // notify.
  provider.setFullScreen(false);
  provider.exitFullScreen();
  EXPECT_EQ(changes.count(), 0);
}

TEST_F(LibraryState, CompactModeIsKeptInThePreferences) {
  provider.toggleCompactMode();
  EXPECT_TRUE(provider.isCompactMode());
  EXPECT_EQ(prefs.store->getBool("library_compact_mode"), true);
  // A second provider on the same store stands for a restart. The mode is checked straight after
  // construction, so it has to be read there.
  LibraryProvider restarted{*prefs.store, &client};
  EXPECT_TRUE(restarted.isCompactMode());
}

TEST_F(LibraryState, ClearDataKeepsTheViewPreferencesOnly) {
  // Gives the fields a value other than their empty state first, so that the checks after
  // clearData can tell cleared from kept.
  show({"file_1"});
  provider.setFolders({folder("fld_a")});
  provider.setSelectedFolder(folder("fld_a"));
  provider.setSelectedFileId(QStringLiteral("file_1"), 12);
  provider.toggleCompactMode();
  provider.setFullScreen(true);

  provider.clearData();
  EXPECT_TRUE(provider.files().data.isEmpty());
  EXPECT_EQ(provider.files().status, RequestStatus::idle);
  // A cleared list must report that more can be loaded, as nothing has been fetched for it yet.
  EXPECT_TRUE(provider.files().hasMore);
  EXPECT_TRUE(provider.folders().data.isEmpty());
  EXPECT_FALSE(provider.selectedFolder().has_value());
  EXPECT_FALSE(provider.selectedFileId().has_value());
  EXPECT_TRUE(provider.isCompactMode());
  EXPECT_TRUE(provider.isFullScreen());
  EXPECT_EQ(provider.initialTimestamp(), 12);
}

TEST_F(LibraryState, HydrationPrefersAFreshPageAndUsesAStaleOneOnlyOnRequest) {
  using namespace std::chrono_literals;
  // Covers the whole test, so the single change expected at the end also proves that the refused
  // hydrations were silent.
  ChangeCounter changes(&provider);
  EXPECT_FALSE(run(provider.hydrateRecentsFromCache(kTeam)));

  app::StartupCacheService cache{*prefs.store};
  // The last three arguments are the page, whether more follow and the total; the later save
  // passes true and 40 and reads both back.
  run(cache.saveRecentFiles(kTeam, {}, 1, false, 0));
  EXPECT_FALSE(run(provider.hydrateRecentsFromStaleCache(kTeam)));  // an empty page fills nothing
  EXPECT_EQ(changes.count(), 0);

  run(cache.saveRecentFiles(kTeam, {makeFile("file_1"), makeFile("file_2")}, 1, true, 40));
  // Virtual time, so nothing waits. A page 901 s old no longer counts as fresh: the plain call
  // refuses it and the stale call takes it.
  time.clock.advance(901s);
  EXPECT_FALSE(run(provider.hydrateRecentsFromCache(kTeam)));
  EXPECT_TRUE(run(provider.hydrateRecentsFromStaleCache(kTeam)));
  EXPECT_EQ(idsOf(provider.files().data), (QStringList{"file_1", "file_2"}));
  EXPECT_EQ(provider.files().status, RequestStatus::succeeded);
  EXPECT_TRUE(provider.files().hasMore);
  // The total is the saved 40, not the number of files on the page, which is two.
  EXPECT_EQ(provider.files().totalCount, 40);
  EXPECT_EQ(changes.count(), 1);
}

TEST_F(LibraryState, EnsureFilesLoadedSkipsWithoutATeamWhileLoadingAndOnceLoaded) {
  ChangeCounter changes(&provider);
  run(provider.ensureFilesLoaded(QString(), "recents"));
  EXPECT_TRUE(log.has("⚠️ ensureFilesLoaded called with empty teamId"));

  show({}, RequestStatus::pending);
  run(provider.ensureFilesLoaded(kTeam, "recents"));
  EXPECT_TRUE(log.has("⏳ ensureFilesLoaded: fetch already in progress"));
  // Neither early return may leave a key behind, as no load was settled for that team and folder.
  EXPECT_TRUE(provider.initialFetchKeys().isEmpty());

  // Loaded, whatever folder the list belongs to.
  show({"file_1"});
  // The key is noted for fld_a even though the list is already loaded and nothing is fetched. A
  // fetch would show as a further notification beyond the two counted below.
  run(provider.ensureFilesLoaded(kTeam, "fld_a"));
  EXPECT_EQ(provider.initialFetchKeys(), QSet<QString>{"team_4b81d0e2:fld_a"});
  EXPECT_EQ(provider.files().status, RequestStatus::succeeded);
  EXPECT_EQ(changes.count(), 2);  // the two setFiles of the test only
  provider.clearInitialFetchTracking();
  EXPECT_TRUE(provider.initialFetchKeys().isEmpty());
}
