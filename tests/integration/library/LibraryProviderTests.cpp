// LibraryProvider against the fake service: pages, search, shared items,
// folders, moves, pending-item retirement, processing checks on virtual
// time, and the start-up cache before the network answers.
#include "LibraryServiceTest.h"

#include "features/library/LibraryProvider.h"
#include "services/Preferences.h"
#include "services/StartupCacheService.h"
#include "TestWait.h"

#include <gtest/gtest.h>

using app::LibraryProvider;
using app::PendingItemState;
using app::RequestStatus;
using namespace librarytest;
using namespace std::chrono_literals;

namespace {

// The virtual clock is declared before the provider, so it is in place when the provider is built
// and outlives it on destruction. Preferences and the log capture come from the base class and are
// older than both.
class LibraryProviderTest : public LibraryServiceTest {
 protected:
  VirtualTime time;
  LibraryProvider library{*prefs.store, &api()};

  // Leaves the options not set here at their defaults; without a query the search text is a null
  // string, which asks for the plain list.
  static LibraryProvider::FetchOptions page(int n, QString query = QString()) {
    LibraryProvider::FetchOptions options;
    options.page = n;
    options.searchQuery = std::move(query);
    return options;
  }
};

}  // namespace

TEST_F(LibraryProviderTest, RecentsPagesLoadMoreUntilTheLastOne) {
  // Thirty records against a page of 25: page 1 leaves 5 over, so hasMore is true while totalCount
  // already reports all 30.
  seedFiles(30);
  run(library.fetchFiles(kTeam, "recents"));
  EXPECT_EQ(library.files().data.size(), 25);
  EXPECT_EQ(library.files().status, RequestStatus::succeeded);
  EXPECT_TRUE(library.files().hasMore);
  EXPECT_EQ(library.files().totalCount, 30);

  // Created after the first load, so it counts only the notifications of page 2.
  ChangeCounter changes(&library);
  run(library.fetchFiles(kTeam, "recents", page(2)));
  EXPECT_EQ(library.files().data.size(), 30);
  // Records are seeded newest first, so file_29 is the oldest, and seeing it last shows that page
  // 2 was appended in order.
  EXPECT_EQ(library.files().data.last().id, "file_29");
  EXPECT_EQ(library.files().currentPage, 2);
  EXPECT_FALSE(library.files().hasMore);
  EXPECT_FALSE(library.isLoadingMore());
  EXPECT_EQ(changes.count(), 2);  // loading more, loaded
}

TEST_F(LibraryProviderTest, LoadMoreWhileLoadingOrWithoutMoreSendsNothing) {
  struct Case {
    const char* name;
    bool whileLoading;  // else: the last page is shown
  };
  for (const Case& c : std::vector<Case>{{"while a load-more runs", true}, {"without a further page", false}}) {
    SCOPED_TRACE(c.name);
    // Sixty files make pages of 25, 25 and 10, so page 3 really exists and only the running load
    // can be the reason to skip it. Ten files fit on page 1, which leaves nothing more to load.
    seedFiles(c.whileLoading ? 60 : 10);
    run(library.fetchFiles(kTeam, "recents"));
    service().clearRequests();
    // A QCoro task starts running when it is called, so page 2 is already loading here although
    // nobody waits for it yet. The change counter comes after it and so misses the notification of
    // that start.
    auto running = c.whileLoading ? std::optional(library.fetchFiles(kTeam, "recents", page(2))) : std::nullopt;
    ChangeCounter changes(&library);
    run(library.fetchFiles(kTeam, "recents", page(c.whileLoading ? 3 : 2)));
    EXPECT_EQ(changes.count(), 0);
    EXPECT_TRUE(log.has("⚠️ Skipping load more: already loading or no more files"));
    // The held load has to finish before the case ends. It accounts for the single request
    // expected below; the skipped call adds none.
    if (running) run(std::move(*running));
    EXPECT_EQ(countRequests("GET", "/v2/files"), c.whileLoading ? 1 : 0);
  }
}

TEST_F(LibraryProviderTest, AnAppendedPageDropsIdsAlreadyListed) {
  seedFiles(30);
  run(library.fetchFiles(kTeam, "recents"));
  // One id is on page 1 already and the other appears twice within this page, so 25 shown files
  // grow by just one to 26.
  QJsonArray repeated{QJsonObject{{"_id", "file_03"}, {"name", "again"}}, QJsonObject{{"_id", "file_new"}},
                      QJsonObject{{"_id", "file_new"}, {"name", "twice"}}};
  // The scripted answer is used up by the next matching request, so it must be set after page 1
  // has been loaded.
  scriptAnswer("GET", "/v2/files", 200,
               QJsonObject{{"data", QJsonObject{{"fileSystem", repeated}, {"pagination", QJsonObject{{"hasNextPage", false}}}}}});
  run(library.fetchFiles(kTeam, "recents", page(2)));
  const auto& data = library.files().data;
  EXPECT_EQ(data.size(), 26);
  EXPECT_EQ(data[3].name, "Recording file_03");  // the first copy stays
  EXPECT_EQ(data.last().id, "file_new");
  // The first file_new record has no name and the second is called "twice"; an empty name shows
  // that the first copy wins within a page too.
  EXPECT_TRUE(data.last().name.isEmpty());
}

TEST_F(LibraryProviderTest, AFailedLoadKeepsTheShownFilesWithTheErrorText) {
  run(library.fetchFiles(kTeam, "recents"));
  const QStringList shown = idsOf(library.files().data);
  // Stops the test if the seed gives another list, since comparing against an empty one would
  // prove nothing about keeping files.
  ASSERT_EQ(shown.size(), 6);
  struct Case {
    const char* name;
    testsupport::ScriptedFault fault;
  };
  testsupport::ScriptedFault busy;
  busy.path = "/v2/files";
  busy.status = 503;
  // One use per fault, so each case consumes its own and the next case does not meet a leftover.
  busy.times = 1;
  testsupport::ScriptedFault malformed;
  malformed.path = "/v2/files";
  malformed.malformed = true;
  malformed.times = 1;
  for (const auto& c : std::vector<Case>{{"503", busy}, {"a body that is not JSON", malformed}}) {
    SCOPED_TRACE(c.name);
    service().scriptFault(c.fault);
    run(library.fetchFiles(kTeam, "recents"));
    EXPECT_EQ(library.files().status, RequestStatus::failed);
    EXPECT_EQ(library.files().error, "Failed to fetch files");
    // The error sits beside the old list: a failed reload of page 1 must not empty what the user
    // sees.
    EXPECT_EQ(idsOf(library.files().data), shown);
  }
}

TEST_F(LibraryProviderTest, ASearchIsOnePageFromTheAssistantSearch) {
  run(library.fetchFiles(kTeam, "recents", page(1, "northwind")));
  EXPECT_EQ(idsOf(library.files().data), QStringList{"file_c93f0b57"});
  EXPECT_FALSE(library.files().hasMore);
  EXPECT_EQ(requestsTo("/v2/files/assistant-search/").size(), 1);
  // countRequests compares the whole path, so the assistant-search request, which merely begins
  // with /v2/files, is not counted here.
  EXPECT_EQ(countRequests("GET", "/v2/files"), 0);  // no page request

  service().clearRequests();
  // The search result said there is no more, so page 2 is skipped before any request; the log was
  // cleared first to make that visible.
  run(library.fetchFiles(kTeam, "recents", page(2, "northwind")));
  EXPECT_EQ(service().requests().size(), 0);
  // A search is never cached as the Recents page.
  EXPECT_FALSE(prefs.store->containsKey("startup.recent_files.v1:team_4b81d0e2"));
}

TEST_F(LibraryProviderTest, SharedItemsAreNewestFirstAndIgnorePageAndQuery) {
  // This id is among the shared items. A fetch of recents would retire such an item, so its
  // survival below tells the two paths apart.
  library.addPendingItem(makePendingItem("file_e5b0c8d2", PendingItemState::failed));
  run(library.fetchFiles(kTeam, "shared", page(1, "webinar")));
  EXPECT_EQ(idsOf(library.files().data), (QStringList{"file_0b4e6d18", "file_9f3c1a07", "file_e5b0c8d2"}));
  EXPECT_FALSE(library.files().hasMore);
  EXPECT_EQ(library.files().currentPage, 1);
  EXPECT_EQ(library.files().totalCount, 3);
  EXPECT_EQ(requestsTo("/v2/files/assistant-search/").size(), 0);
  EXPECT_TRUE(library.getPendingItem("file_e5b0c8d2").has_value());  // no retirement on this path

  // Only the next request fails; the three items from the earlier fetch must remain beside the
  // error text.
  scriptAnswer("GET", "/v2/shared-with-me", 500, QJsonObject{{"message", "down"}});
  run(library.fetchFiles(kTeam, "shared"));
  EXPECT_EQ(library.files().error, "Failed to fetch shared items");
  EXPECT_EQ(library.files().data.size(), 3);
}

TEST_F(LibraryProviderTest, FolderChangesReloadTheFolders) {
  run(library.fetchFoldersByTeam(kTeam));
  ASSERT_EQ(library.folders().data.size(), 1);

  run(library.createFolder(kTeam, "Interviews"));
  ASSERT_EQ(library.folders().data.size(), 2);
  // A copy, not a reference, because each later change reloads the folders and replaces the list
  // it came from.
  const app::Folder created = library.folders().data.at(1);
  EXPECT_EQ(created.name, "Interviews");

  EXPECT_TRUE(run(library.renameFolder(created.id, "User interviews", kTeam)));
  EXPECT_EQ(library.folders().data.at(1).name, "User interviews");

  ChangeCounter changes(&library);
  EXPECT_TRUE(run(library.deleteFolder(created.id, kTeam)));
  EXPECT_EQ(library.folders().data.size(), 1);
  EXPECT_EQ(changes.count(), 4);  // start and end, and the reload's start and end
  // The first load, the create and a reload after each change.
  EXPECT_EQ(countRequests("GET", "/v2/folders/team_4b81d0e2"), 4);

  // The folder was deleted above, so the service refuses both calls. They return false and leave
  // their text in folders().error until the next successful load clears it.
  EXPECT_FALSE(run(library.renameFolder(created.id, "Gone", kTeam)));
  EXPECT_EQ(library.folders().error, "Failed to rename folder");
  EXPECT_FALSE(run(library.deleteFolder(created.id, kTeam)));
  EXPECT_EQ(library.folders().error, "Failed to delete folder");
  run(library.fetchFoldersByTeam(kTeam));
  EXPECT_TRUE(library.folders().error.isEmpty());
}

TEST_F(LibraryProviderTest, MovingAFileOutOfTheShownFolderDropsItFromTheList) {
  // No folder is selected here, so a file that moves into one no longer belongs to the list on
  // screen.
  run(library.fetchFiles(kTeam, "recents"));
  EXPECT_TRUE(run(library.moveFile("file_b27d913e", "fld_2d9e6a10", kTeam)));
  EXPECT_FALSE(idsOf(library.files().data).contains("file_b27d913e"));
  EXPECT_EQ(library.files().status, RequestStatus::succeeded);
  // Reads the service's own state to show that the move was stored there and the file was not just
  // hidden locally.
  const QJsonArray serverFiles = serverState()["files"].toArray();
  const auto moved = std::find_if(serverFiles.begin(), serverFiles.end(),
                                  [](const QJsonValue& f) { return f["id"] == "file_b27d913e"; });
  // Must stop the test on a miss, since the next line dereferences the iterator.
  ASSERT_NE(moved, serverFiles.end());
  EXPECT_EQ(moved->toObject().value("folderId").toString(), "fld_2d9e6a10");

  // Into the folder being shown: the file stays.
  app::Folder customerCalls;
  customerCalls.id = "fld_2d9e6a10";
  // Selecting the folder and loading its contents together make it the shown one; the move below
  // then targets the folder the file is already in.
  library.setSelectedFolder(customerCalls);
  run(library.loadFolderContents(kTeam, customerCalls));
  ASSERT_TRUE(idsOf(library.files().data).contains("file_b27d913e"));
  EXPECT_TRUE(run(library.moveFile("file_b27d913e", "fld_2d9e6a10", kTeam)));
  EXPECT_TRUE(idsOf(library.files().data).contains("file_b27d913e"));

  // An unknown target folder fails the move, and the failure is reported on the files state, not
  // on the folders state.
  EXPECT_FALSE(run(library.moveFile("file_a1c4e8f0", "fld_missing", kTeam)));
  EXPECT_EQ(library.files().status, RequestStatus::failed);
  EXPECT_EQ(library.files().error, "Failed to move file");
}

TEST_F(LibraryProviderTest, AFetchedPageRetiresPendingItemsOfItsFiles) {
  // The first two ids are in the demo seed's recents and the third is not, so the fetch must
  // remove exactly two items, whatever their state.
  library.addPendingItem(makePendingItem("file_d0e6a2b4", PendingItemState::failed));
  library.addPendingItem(makePendingItem("file_a1c4e8f0", PendingItemState::processing));
  // Leaves a processing check scheduled, which the assertion below confirms; without it the later
  // check for a cancelled one would pass trivially.
  library.updatePendingItemState("file_a1c4e8f0", PendingItemState::processing);
  library.addPendingItem(makePendingItem("file_elsewhere", PendingItemState::uploading));
  ASSERT_TRUE(library.hasProcessingCheck("file_a1c4e8f0"));

  run(library.fetchFiles(kTeam, "recents"));
  EXPECT_EQ(idsOf(library.pendingItems()), QStringList{"file_elsewhere"});
  EXPECT_FALSE(library.hasProcessingCheck("file_a1c4e8f0"));
  EXPECT_TRUE(log.has("✅ Removed 2 pending items (files now loaded)"));
}

TEST_F(LibraryProviderTest, EnsureFilesLoadedFetchesEachKeyOnce) {
  putState(QJsonObject{{"files", QJsonArray()}});
  run(library.ensureFilesLoaded(kTeam, "recents"));
  run(library.ensureFilesLoaded(kTeam, "recents"));  // an empty answer: the key stops a second fetch
  EXPECT_EQ(countRequests("GET", "/v2/files"), 1);
  EXPECT_TRUE(log.has("⏳ ensureFilesLoaded: already requested for team_4b81d0e2:recents"));
  // The keys join team and tab, as in team_4b81d0e2:recents. Once they are forgotten, the same
  // call fetches again and the count goes from 1 to 2.
  library.clearInitialFetchTracking();
  run(library.ensureFilesLoaded(kTeam, "recents"));
  EXPECT_EQ(countRequests("GET", "/v2/files"), 2);
}

// --- processing checks on virtual time ---

class ProcessingChecks : public LibraryProviderTest {
 protected:
  // Moves virtual time on and lets any check that fell due finish its request.
  void advance(std::chrono::milliseconds step) {
    // Advancing only makes checks due. Their requests are answered later, so without the wait a
    // test could move time on before the next check is scheduled.
    time.clock.advance(step);
    ASSERT_TRUE(testsupport::waitUntil([&] { return !checkInFlight(); }));
  }
  // A check fired and its request has not been answered yet.
  bool checkInFlight() {
    const auto item = library.getPendingItem(kId);
    // While a request is open the item is still processing but has no scheduled check. The same
    // holds after the last attempt, so the exhausted message in the log is needed to tell the two
    // apart; without it advance() would wait in vain.
    return item && item->state == PendingItemState::processing && !library.hasProcessingCheck(kId) &&
           !log.has("⏰ Processing check exhausted");
  }
  int detailRequests() { return requestsTo(QStringLiteral("/v2/files/") + kId).size(); }
  // Takes a JSON value so that a test can publish a null duration. The new record is added to the
  // files the service already has, because putting the collection back without them would drop
  // them.
  void publishFile(QJsonValue duration) {
    QJsonObject record = seedFile(kId, "2024-04-01T09:00:00Z", "Fresh recording");
    record["duration"] = duration;
    QJsonArray files = serverState()["files"].toArray();
    files.append(record);
    putState(QJsonObject{{"files", files}});
  }

  static inline const QString kId = QStringLiteral("file_rec_new");
};

// The waits double: 3, 6 and 12 seconds, each counted from the check before, so requests fall due
// at 3, 9 and 21 seconds. The table stops 1 ms short of each point and then crosses it, for
// example 2999 ms with no request and 1 ms more with one. The final 60 seconds show that no fourth
// follows.
TEST_F(ProcessingChecks, AskAfterThreeSixAndTwelveSecondsThenGiveUp) {
  library.addPendingItem(makePendingItem(kId, PendingItemState::uploading));
  library.updatePendingItemState(kId, PendingItemState::processing);

  const struct {
    std::chrono::milliseconds wait;
    int requests;
  } steps[] = {{2999ms, 0}, {1ms, 1}, {5999ms, 1}, {1ms, 2}, {11999ms, 2}, {1ms, 3}, {60s, 3}};
  for (const auto& step : steps) {
    advance(step.wait);
    EXPECT_EQ(detailRequests(), step.requests);
  }
  EXPECT_TRUE(log.has("🔍 Processing check attempt 3/3 for file_rec..."));
  EXPECT_TRUE(log.has("⏰ Processing check exhausted for file_rec... after 3 attempts"));
  // Giving up does not fail the item; it stays processing with no further check planned.
  EXPECT_EQ(library.getPendingItem(kId)->state, PendingItemState::processing);
  EXPECT_FALSE(library.hasProcessingCheck(kId));
}

TEST_F(ProcessingChecks, AFileFoundReplacesTheItemWithTheRecordedDuration) {
  app::PendingItem item = makePendingItem(kId, PendingItemState::uploading);
  // 83,900 ms is 83.9 seconds; the expected 83.0 shows that the fraction is cut off and not
  // rounded up to 84.
  item.recordingDuration = std::chrono::milliseconds(83'900);
  library.addPendingItem(item);
  // Fills the list first, so the found file has to be put in front of existing ones. The service
  // does not know this id yet, so the pending item survives the fetch.
  run(library.fetchFiles(kTeam, "recents"));
  library.updatePendingItemState(kId, PendingItemState::processing);

  advance(3s);  // not there yet
  ASSERT_TRUE(library.getPendingItem(kId).has_value());
  // Published between the first and second check and without a duration, so the value seen later
  // can only come from the pending item.
  publishFile(QJsonValue::Null);
  advance(6s);
  EXPECT_FALSE(library.getPendingItem(kId).has_value());
  ASSERT_FALSE(library.files().data.isEmpty());
  EXPECT_EQ(library.files().data.first().id, kId);
  EXPECT_EQ(library.files().data.first().duration, 83.0);  // whole seconds of the recording
  EXPECT_TRUE(log.has("✅ Processing auto-resolved for file_rec...: Fresh recording"));
  // One miss at 3 seconds and one hit at 9 seconds; finding the file ends the checks before the
  // third.
  EXPECT_EQ(detailRequests(), 2);
}

TEST_F(ProcessingChecks, AnItemThatFailedMeanwhileIsNotChecked) {
  library.addPendingItem(makePendingItem(kId, PendingItemState::uploading));
  library.updatePendingItemState(kId, PendingItemState::processing);
  // The state changes before the 3 seconds are over, so the check that was planned must not send
  // its request.
  library.updatePendingItemState(kId, PendingItemState::failed);
  advance(3s);
  EXPECT_EQ(detailRequests(), 0);
  EXPECT_EQ(library.getPendingItem(kId)->state, PendingItemState::failed);
}

// --- restart ---

TEST_F(LibraryProviderTest, AfterARestartRecentsComeFromTheCacheBeforeTheNetworkAnswers) {
  seedFiles(30);
  run(library.fetchFiles(kTeam, "recents"));  // writes the cache
  time.clock.advance(10min);

  // A second provider on the same preferences stands for the restarted app; it knows only what the
  // first one stored.
  LibraryProvider restarted(*prefs.store, &api());
  testsupport::ScriptedFault slow;
  slow.path = "/v2/files";
  // Holds back the page-1 answer so that the expectations below see the cached list alone.
  slow.delayMs = 400;
  slow.times = 1;
  service().scriptFault(slow);
  ASSERT_TRUE(run(restarted.hydrateRecentsFromCache(kTeam)));
  LibraryProvider::FetchOptions silent;
  // A silent refresh keeps the status at succeeded while it runs, so the cached files are not
  // replaced by a loading state.
  silent.silent = true;
  auto refresh = restarted.fetchFiles(kTeam, "recents", silent);
  // Shown at once, while the page-1 request is still on its way.
  EXPECT_EQ(restarted.files().data.size(), 25);
  EXPECT_EQ(restarted.files().status, RequestStatus::succeeded);
  EXPECT_TRUE(restarted.files().hasMore);
  EXPECT_EQ(restarted.files().totalCount, 30);
  EXPECT_EQ(restarted.files().data.first().id, "file_00");
  // The service now holds a file that the cache never had, so the final list must come from the
  // answer, which replaces the cached files entirely.
  putState(QJsonObject{{"files", QJsonArray{seedFile("file_latest", "2024-04-02T09:00:00Z")}}});
  run(std::move(refresh));
  EXPECT_EQ(idsOf(restarted.files().data), QStringList{"file_latest"});
}

// After a restart the restored uploading and processing items are asked for
// again and turn into their file records once the service has them; a
// fetched page retires a failed one; none is uploaded a second time.
TEST_F(ProcessingChecks, RestoredUploadsAreCheckedAgainAndBecomeTheirFiles) {
  // One item for each state: the failed one has a file in the demo seed, and the completed one is
  // not restored at all.
  library.addPendingItem(makePendingItem("file_a1c4e8f0", PendingItemState::failed));
  library.addPendingItem(makePendingItem(kId, PendingItemState::processing));
  library.addPendingItem(makePendingItem("file_still_up", PendingItemState::uploading));
  library.addPendingItem(makePendingItem("file_done", PendingItemState::completed));

  LibraryProvider restarted(*prefs.store, &api());
  EXPECT_EQ(idsOf(restarted.pendingItems()), (QStringList{"file_a1c4e8f0", kId, "file_still_up"}));
  EXPECT_EQ(restarted.getPendingItem(kId)->state, PendingItemState::processing);
  EXPECT_EQ(restarted.getPendingItem("file_still_up")->state, PendingItemState::uploading);
  run(restarted.fetchFiles(kTeam, "recents"));
  EXPECT_EQ(idsOf(restarted.pendingItems()), (QStringList{kId, "file_still_up"}));

  publishFile(QJsonValue(61.0));
  time.clock.advance(3s);
  // Waits on the restarted provider directly, because advance() watches the fixture's own
  // provider.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !restarted.getPendingItem(kId).has_value(); }));
  EXPECT_EQ(restarted.files().data.first().id, kId);
  // The upload that has no file record yet stays uploading and is asked again.
  EXPECT_EQ(restarted.getPendingItem("file_still_up")->state, PendingItemState::uploading);
  // The next check is scheduled only after the answer to the first one, which may arrive later
  // than the other item's, hence the wait.
  ASSERT_TRUE(testsupport::waitUntil([&] { return restarted.hasProcessingCheck("file_still_up"); }));
  EXPECT_EQ(requestsTo("/v2/files/upload").size(), 0);
  // The store follows the list: the retired and resolved items are gone, and only the upload still
  // under way is kept.
  EXPECT_EQ(prefs.store->getStringList("pending_items")->size(), 1);
}
