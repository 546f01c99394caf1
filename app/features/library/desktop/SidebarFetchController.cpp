/*
 * Decides when the sidebar's file list is fetched and with which team, folder, page and query,
 * then sends each such request through one replaceable hook. The first load for a team bypasses
 * the hook and goes straight to the library. List state is read from the library on each decision;
 * only the search text, the refreshing flag and the last team are kept here.
 */
#include "features/library/desktop/SidebarFetchController.h"

#include "services/models/FolderIds.h"
#include "features/library/LibraryProvider.h"
#include "utils/Clock.h"

namespace app {

SidebarFetchController::SidebarFetchController(LibraryProvider& library, TeamId teamId, Fetch fetch)
    : library_(library), teamId_(std::move(teamId)), fetch_(std::move(fetch)) {
  if (!fetch_) {
    // The request is taken by value, so its strings live in the coroutine across the await.
    fetch_ = [&library](Request r) -> QCoro::Task<> {
      LibraryProvider::FetchOptions options;
      options.page = int(r.page);
      options.searchQuery = r.searchQuery;
      auto fetching = library.fetchFiles(r.teamId, r.folderId, options);
      co_await fetching;
    };
  }
}

SidebarFetchController::~SidebarFetchController() = default;

void SidebarFetchController::changed() const {
  if (onChanged_) onChanged_();
}

void SidebarFetchController::fetch(qint64 page, const QString& query) {
  fetch_(Request{teamId_(), library_.currentFolderId(), page, query});  // runs on by itself
}

void SidebarFetchController::onSearchChanged(const QString& text) {
  searchQuery_ = text;
  changed();
  // Cancelling comes before the empty check, so clearing the field also drops a waiting search.
  // Typing "a" and then "ab" within 300 ms fetches only "ab".
  searchDebounce_.cancel();
  if (text.isEmpty()) {
    fetch(1, QString());
    return;
  }
  searchDebounce_ = Clock::current().singleShot(kSearchDebounce, [this, text] { fetch(1, text); });
}

void SidebarFetchController::onScroll(double offset, double maxExtent) {
  if (!isNearEnd(offset, maxExtent)) return;
  const FileState& files = library_.files();
  // Scroll events arrive in bursts; these checks keep them from requesting a page while one is
  // loading or when none is left.
  if (!files.hasMore || library_.isLoadingMore() || files.status == RequestStatus::pending) return;
  if (teamId_().isEmpty()) return;
  fetch(files.currentPage + 1, searchQuery_);
}

// Recents is stored as no selected folder, yet the request still carries its id.
void SidebarFetchController::selectFolder(const Folder& folder) {
  if (folder.id == FolderIds::recents) {
    library_.setSelectedFolder(std::nullopt);
  } else {
    library_.setSelectedFolder(folder);
  }
  // The search text stays in the field but does not filter the new folder.
  fetch_(Request{teamId_(), folder.id, 1, QString()});
}

QCoro::Task<> SidebarFetchController::refresh() {
  // The controller may be destroyed during the await. The weak pointer expires with it, and is
  // checked before any member is touched again.
  std::weak_ptr<int> alive = lifetime_;
  isRefreshing_ = true;
  changed();
  auto fetching = fetch_(Request{teamId_(), library_.currentFolderId(), 1, QString()});
  co_await fetching;
  if (alive.expired()) co_return;
  isRefreshing_ = false;
  changed();
}

void SidebarFetchController::loadForSelectedTeam() {
  const QString teamId = teamId_();
  if (teamId.isEmpty()) return;
  const QString folderId = library_.currentFolderId();
  if (teamId != lastTeamId_) {
    // Stored before the loads, so a repeated call for the same team takes the branch below.
    lastTeamId_ = teamId;
    library_.clearInitialFetchTracking();
    library_.fetchFoldersByTeam(teamId);  // runs on by itself
    library_.ensureFilesLoaded(teamId, folderId);
    return;  // the ensure above covers an idle, empty list too
  }
  const FileState& files = library_.files();
  if (files.status == RequestStatus::idle && files.data.isEmpty()) library_.ensureFilesLoaded(teamId, folderId);
}

}  // namespace app
