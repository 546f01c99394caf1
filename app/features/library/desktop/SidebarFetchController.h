#pragma once

#include "utils/ClockTimer.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <memory>

namespace app {

class Folder;
class LibraryProvider;

// The sidebar's fetches of the file list: the debounced search, paging near
// the end of the list, pull to refresh, a picked folder, and the first load
// for the selected team. It reads the list's state from LibraryProvider at
// the moment it decides; the fetch itself goes through a hook so tests can
// watch it.
class SidebarFetchController {
 public:
  struct Request {
    QString teamId;
    QString folderId;
    qint64 page = 1;
    QString searchQuery;
    friend bool operator==(const Request&, const Request&) = default;
  };
  using Fetch = std::function<QCoro::Task<>(Request request)>;
  using TeamId = std::function<QString()>;

  static constexpr std::chrono::milliseconds kSearchDebounce{300};
  static constexpr double kPagingDistance = 300;

  // Without a fetch hook LibraryProvider::fetchFiles serves.
  SidebarFetchController(LibraryProvider& library, TeamId teamId, Fetch fetch = {});
  ~SidebarFetchController();
  SidebarFetchController(const SidebarFetchController&) = delete;
  SidebarFetchController& operator=(const SidebarFetchController&) = delete;

  // Called when what the sidebar draws from here changed (query, refreshing).
  void setOnChanged(std::function<void()> onChanged) { onChanged_ = std::move(onChanged); }

  const QString& searchQuery() const { return searchQuery_; }
  bool hasPendingSearch() const { return searchDebounce_.isActive(); }
  bool isRefreshing() const { return isRefreshing_; }

  // Every change of the search field's text.
  void onSearchChanged(const QString& text);
  // Every change of the list's scroll position.
  void onScroll(double offset, double maxExtent);
  static bool isNearEnd(double offset, double maxExtent) { return maxExtent - offset <= kPagingDistance; }
  // The folder picker's choice: Recents is no folder; the list unfiltered.
  void selectFolder(const Folder& folder);
  // Page 1 of the open folder, unfiltered.
  QCoro::Task<> refresh();
  // The first load for the selected team and the load of an idle, empty list.
  void loadForSelectedTeam();
  const std::optional<QString>& lastTeamId() const { return lastTeamId_; }
  // The sidebar is going away: no late search.
  void cancel() { searchDebounce_.cancel(); }

 private:
  void fetch(qint64 page, const QString& query);
  void changed() const;

  LibraryProvider& library_;
  TeamId teamId_;
  Fetch fetch_;
  std::function<void()> onChanged_;
  QString searchQuery_;
  ClockTimer searchDebounce_;
  bool isRefreshing_ = false;
  std::optional<QString> lastTeamId_;
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace app
