// The sidebar's search debounce, paging and folder picks on virtual time.
#include "LibraryTestKit.h"
#include "IdleApiClient.h"

#include "features/library/LibraryProvider.h"
#include "services/Preferences.h"
#include "features/library/desktop/SidebarFetchController.h"

#include <gtest/gtest.h>

using app::FileState;
using app::LibraryProvider;
using app::RequestStatus;
using app::SidebarFetchController;
using Request = SidebarFetchController::Request;
using namespace librarytest;
using namespace std::chrono_literals;

namespace {

// Drives SidebarFetchController against a real LibraryProvider, with the fetch itself replaced by
// a lambda that only notes each Request. A Request is written as team, folder, page and query, so
// a test compares whole lists of them. The tests put files, paging state and a folder into the
// library, poke the controller as the sidebar would, and move a virtual clock by hand so that no
// test really waits. The controller comes last among the members because it takes the library and
// its lambdas read teamId and fetched.
class SidebarFetch : public ::testing::Test {
 protected:
  OwnPreferences prefs;
  testsupport::IdleApiClient client;
  VirtualTime time;
  LogCapture log;
  LibraryProvider library{*prefs.store, &client};
  QString teamId = QStringLiteral("team_1");
  QList<Request> fetched;
  SidebarFetchController controller{library, [this] { return teamId; },
                                    [this](Request r) -> QCoro::Task<> {
                                      // Ends at once and leaves the library alone, so the status
                                      // and page a test set with listState still hold after a
                                      // fetch.
                                      fetched << r;
                                      co_return;
                                    }};

  void listState(RequestStatus status, bool hasMore, qint64 page) {
    FileState state;
    state.status = status;
    state.hasMore = hasMore;
    state.currentPage = page;
    state.data << makeFile("f1");
    library.setFiles(state);
  }
};

}  // namespace

TEST_F(SidebarFetch, KeystrokesWithin300msFetchOnceWithTheWholeText) {
  struct Step {
    const char* name;
    QString text;   // typed, or none
    int advanceMs;  // then
    QList<Request> expected;  // fetches so far
  };
  // The steps share one controller and add up. The second letter comes at 200 ms and 299 ms more
  // pass without a fetch, though 499 ms have gone by since the first; 1 ms later the wait is over.
  const std::vector<Step> steps{
      {"first letter: nothing yet", "d", 200, {}},
      {"second letter within 300 ms restarts the wait", "de", 299, {}},
      {"300 ms after the last keystroke", "", 1, {{"team_1", "recents", 1, "de"}}},
      {"no second fetch later", "", 1000, {{"team_1", "recents", 1, "de"}}},
      {"one more letter", "dem", 300, {{"team_1", "recents", 1, "de"}, {"team_1", "recents", 1, "dem"}}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    if (!s.text.isEmpty()) controller.onSearchChanged(s.text);
    time.clock.advance(std::chrono::milliseconds(s.advanceMs));
    EXPECT_EQ(fetched, s.expected);
  }
}

TEST_F(SidebarFetch, ClearingFetchesTheUnfilteredFirstPageAtOnceAndDropsThePendingSearch) {
  controller.onSearchChanged("plan");
  time.clock.advance(100ms);
  controller.onSearchChanged("");
  // Checked before the clock moves again, which shows that clearing the field does not wait out
  // the 300 ms.
  EXPECT_EQ(fetched, (QList<Request>{{"team_1", "recents", 1, ""}}));
  EXPECT_FALSE(controller.hasPendingSearch());
  time.clock.advance(1s);
  EXPECT_EQ(fetched.size(), 1);  // the cancelled search never runs
  EXPECT_EQ(controller.searchQuery(), "");
}

TEST_F(SidebarFetch, TheSearchUsesTheFolderOpenWhenItFires) {
  app::Folder folder;
  folder.id = "fld_a";
  controller.onSearchChanged("x");
  // The folder changes after the keystroke but before the wait ends, so the request must carry
  // fld_a and not recents.
  library.setSelectedFolder(folder);
  time.clock.advance(300ms);
  EXPECT_EQ(fetched, (QList<Request>{{"team_1", "fld_a", 1, "x"}}));
}

TEST_F(SidebarFetch, PagingNearTheEndAsksForTheNextPageWithTheQuery) {
  struct Case {
    const char* name;
    RequestStatus status;
    bool hasMore;
    bool loadingMore;
    QString team;
    double offset, extent;
    bool fetches;
  };
  // What counts is extent minus offset: 1000 - 700 = 300 still fetches, 1000 - 699 = 301 does not.
  // A failed status does not block paging, while a pending one does.
  const std::vector<Case> cases{
      {"300 points before the end", RequestStatus::succeeded, true, false, "team_1", 700, 1000, true},
      {"at the end", RequestStatus::succeeded, true, false, "team_1", 1000, 1000, true},
      {"301 points before the end", RequestStatus::succeeded, true, false, "team_1", 699, 1000, false},
      {"no further page", RequestStatus::succeeded, false, false, "team_1", 1000, 1000, false},
      {"a page-1 fetch pending", RequestStatus::pending, true, false, "team_1", 1000, 1000, false},
      {"no team selected", RequestStatus::succeeded, true, false, "", 1000, 1000, false},
      {"after a failed page", RequestStatus::failed, true, false, "team_1", 1000, 1000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fetched.clear();
    teamId = c.team;
    listState(c.status, c.hasMore, 2);
    // Drops the query left by the case before, so each case types its "q" from an empty field.
    controller.onSearchChanged("");  // the immediate unfiltered fetch
    fetched.clear();
    controller.onSearchChanged("q");
    time.clock.advance(300ms);
    // Throws away the search's own page 1 request, leaving only what the scroll causes.
    fetched.clear();
    controller.onScroll(c.offset, c.extent);
    // listState put the library on page 2, so the next page is 3.
    const QList<Request> expected =
        c.fetches ? QList<Request>{{c.team, "recents", 3, "q"}} : QList<Request>{};
    EXPECT_EQ(fetched, expected);
  }
}

TEST_F(SidebarFetch, APickedFolderListsUnfilteredWhileTheFieldKeepsItsText) {
  controller.onSearchChanged("budget");
  time.clock.advance(300ms);
  fetched.clear();
  struct Case {
    const char* name;
    QString id;
    bool selectsNone;
  };
  for (const Case& c : std::vector<Case>{{"a team folder", "fld_a", false},
                                         {"My Recordings is set as a folder", "private", false},
                                         {"Recents is no folder", "recents", true}}) {
    SCOPED_TRACE(c.name);
    fetched.clear();
    app::Folder folder;
    folder.id = c.id;
    controller.selectFolder(folder);
    EXPECT_EQ(fetched, (QList<Request>{{"team_1", c.id, 1, ""}}));
    // Picking recents leaves no folder selected, yet currentFolderId() still answers "recents".
    EXPECT_EQ(library.selectedFolder().has_value(), !c.selectsNone);
    EXPECT_EQ(library.currentFolderId(), c.id);
    EXPECT_EQ(controller.searchQuery(), "budget");
  }
  // Paging after the pick goes on with the query.
  listState(RequestStatus::succeeded, true, 1);
  fetched.clear();
  // Only 100 points remain, inside the 300 point limit, so even offset 0 asks for more. The folder
  // is recents, the last one picked in the loop.
  controller.onScroll(0, 100);
  EXPECT_EQ(fetched, (QList<Request>{{"team_1", "recents", 2, "budget"}}));
}

TEST_F(SidebarFetch, ARefreshShowsWhileItsFetchRuns) {
  QList<bool> seen;
  controller.setOnChanged([&] { seen << controller.isRefreshing(); });
  run(controller.refresh());
  // The flag is read inside each change notice: one arrives with the refresh on, one after it is
  // off again.
  EXPECT_EQ(seen, (QList<bool>{true, false}));
  EXPECT_EQ(fetched, (QList<Request>{{"team_1", "recents", 1, ""}}));
}
