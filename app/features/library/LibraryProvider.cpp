/*
 * Keeps the library's file and folder lists in step with the file service and announces changes
 * through one signal. A fetched page is stored in files_, stripped of repeated ids, matched
 * against the pending items and, for the first page of Recents, saved for the next start.
 * Single-file edits work on the same list: a rename or delete changes it before the service
 * answers, a move afterwards. Folder changes share one routine that runs the request and then
 * reloads the folders. The requests are coroutines, so files_, folders_ and the open folder may
 * change while one of them is suspended.
 */
#include "features/library/LibraryProvider.h"

#include "services/models/FolderIds.h"
#include "features/library/LibraryLog.h"
#include "services/StartupCacheService.h"
#include "services/models/JsonReadError.h"

#include <QPointer>

#include <algorithm>

namespace app {

using library_log::fileTag;
using library_log::logger;
using library_log::shortId;

namespace {

// The pointer form of dynamic_cast gives null for other exception types, which then fall back to
// what(), read as UTF-8.
QString errorText(const std::exception& error) {
  if (const auto* read = dynamic_cast<const JsonReadError*>(&error)) return read->message();
  return QString::fromUtf8(error.what());
}

bool listsId(const FileState& state, const QString& id) {
  return std::any_of(state.data.cbegin(), state.data.cend(), [&](const File& f) { return f.id == id; });
}

}  // namespace

// Members are built in the order the class declares them, not the order written here. pending_
// takes fileSystem_ as an argument, so fileSystem_ must stay declared before it. The callback lets
// the pending store put files into the shown list through addFileDirectly.
LibraryProvider::LibraryProvider(Preferences& preferences, ApiClient* apiClient, QObject* parent)
    : QObject(parent),
      fileSystem_(apiClient),
      startupCache_(preferences),
      view_(preferences),
      pending_(fileSystem_, preferences, [this](const File& file) { addFileDirectly(file); }) {
  // Changes inside the two owned stores leave through this object's own changed(), so a listener
  // needs only one connection.
  connect(&view_, &LibraryViewState::changed, this, &LibraryProvider::notify);
  connect(&pending_, &PendingItemStore::changed, this, &LibraryProvider::notify);
}

LibraryProvider::~LibraryProvider() = default;

void LibraryProvider::notify() { emit changed(); }

// ---------------------------------------------------------------- file list

void LibraryProvider::setFiles(FileState state) {
  // Replaces the whole state, including page, hasMore and totalCount. A caller that wants to keep
  // some of these must start from a copy of files(), as addFileDirectly does.
  files_ = std::move(state);
  notify();
  logger().fine(QStringLiteral("🔄 Files state updated directly"));
}

QCoro::Task<> LibraryProvider::fetchFiles(QString teamId, QString folderId) {
  // Not a coroutine itself: it hands back the other overload's task. That is sound because the
  // arguments are taken by value and so live in that coroutine's own frame.
  return fetchFiles(std::move(teamId), std::move(folderId), FetchOptions());
}

// Loads one page of a folder, of the shared items or of a search into files_. Failures end up in
// files_.status and files_.error, and the entries already listed stay in place.
QCoro::Task<> LibraryProvider::fetchFiles(QString teamId, QString folderId, FetchOptions options) {
  const bool loadMore = options.page > 1;
  const bool appending = options.page != 1;
  if (loadMore) {
    // Only one load-more runs at a time, and none once the last answer reported no further page.
    // Without this, two quick scroll events could append the same page twice.
    if (isLoadingMore_ || !files_.hasMore) {
      logger().fine(QStringLiteral("⚠️ Skipping load more: already loading or no more files"));
      co_return;
    }
    isLoadingMore_ = true;
    notify();
  }
  // A silent page 1 keeps the old status until the answer is in. forceRefresh only adds a log line
  // here; it is not passed on to the request.
  if (options.page == 1 && !options.silent) {
    if (options.forceRefresh) {
      logger().info(QStringLiteral("🔄 Force refreshing files for team: %1, folder: %2").arg(teamId, folderId));
    }
    files_.status = RequestStatus::pending;
    files_.error.clear();
    notify();
  }

  // QPointer turns null when the provider is destroyed. A coroutine may resume after that, so it
  // has to be tested after a co_await before a member is touched.
  QPointer<LibraryProvider> alive(this);
  try {
    // The shared view has a request of its own, which takes neither team, page nor search text.
    if (folderId == FolderIds::shared) {
      auto request = fileSystem_.fetchSharedWithMe();
      const std::optional<SharedWithMeResponse> answer = co_await request;
      if (!alive) co_return;
      if (!answer) {
        files_.status = RequestStatus::failed;
        files_.error = QStringLiteral("Failed to fetch shared items");
      } else {
        QList<File> list = answer->teamShares;
        for (const SharedWithMeBookmark& bookmark : answer->publicShares) list.append(bookmark.toFile());
        // Newest first. The sort is stable, so items with equal createdAt keep their order, team
        // shares before public ones.
        std::stable_sort(list.begin(), list.end(), [](const File& a, const File& b) { return a.createdAt > b.createdAt; });
        // Taken before the next line moves the list away; a size read after the move could not be
        // relied on.
        const qint64 count = list.size();
        // The shared items come as one complete page: hasMore is false, so a later load-more is
        // turned away at the top of this method.
        files_ = FileState{std::move(list), RequestStatus::succeeded, QString(), 1, false, count};
      }
      notify();
    } else {
      std::optional<FileListResult> answer;
      // The search serves page 1 only; any other page goes to the plain folder listing, whatever
      // searchQuery holds.
      if (options.searchQuery.isEmpty() || appending) {
        auto request = fileSystem_.fetchFiles(teamId, folderId, options.page);
        answer = co_await request;
      } else {
        logger().fine(QStringLiteral("🔍 Using assistant search for query: ") + options.searchQuery);
        auto request = fileSystem_.assistantSearch(teamId, folderId, options.searchQuery);
        answer = co_await request;
      }
      if (!alive) co_return;
      if (!answer) {
        files_.status = RequestStatus::failed;
        files_.error = QStringLiteral("Failed to fetch files");
        logger().warning(QStringLiteral("⚠️ Failed to fetch files"));
      } else {
        // Appending reads files_.data after the wait, so files added or removed meanwhile are
        // respected. With [a, b] held and [b, c] fetched this gives [a, b, b, c], which
        // dropDuplicateFiles cuts to [a, b, c].
        QList<File> list = appending ? files_.data + answer->files : answer->files;
        files_ = FileState{std::move(list), RequestStatus::succeeded, QString(), answer->currentPage, answer->hasNextPage,
                           answer->totalCount};
        dropDuplicateFiles();
        // Gets only the files of this answer, not the whole joined list.
        pending_.finalizeMatchingPendingItems(answer->files);
        logger().fine(QStringLiteral("✅ Files loaded successfully: %1 files").arg(answer->files.size()));
        // Only the plain first page of Recents is cached. A search result or a later page stored
        // here would come back as the start-up list in hydrateRecents.
        if (options.page == 1 && folderId == FolderIds::recents && options.searchQuery.isEmpty()) {
          auto save = startupCache_.saveRecentFiles(teamId, answer->files, answer->currentPage,
                                                   answer->hasNextPage, answer->totalCount);
          co_await save;
          if (!alive) co_return;
        }
      }
    }
  } catch (const std::exception& error) {
    files_.status = RequestStatus::failed;
    files_.error = QStringLiteral("Error loading files: ") + errorText(error);
    logger().severe(QStringLiteral("❌ Error loading files"), errorText(error));
  }
  // Reset only by the call that set it, so a page 1 fetch finishing in between does not unlock a
  // second load-more.
  if (loadMore) isLoadingMore_ = false;
  notify();
}

// Keeps the first entry of each id, so on a load-more the entry already shown wins over the one
// just fetched. It does not notify; the caller does that.
void LibraryProvider::dropDuplicateFiles() {
  QSet<QString> seen;
  QList<File> kept;
  kept.reserve(files_.data.size());
  int dropped = 0;
  for (const File& file : std::as_const(files_.data)) {
    if (seen.contains(file.id)) {
      logger().warning(QStringLiteral("🔄 Removing duplicate file: ") + fileTag(file));
      ++dropped;
      continue;
    }
    seen.insert(file.id);
    kept.append(file);
  }
  // With no repeats the list is left untouched and the copy is thrown away.
  if (dropped == 0) return;
  files_.data = std::move(kept);
  logger().info(QStringLiteral("✅ Removed %1 duplicate files").arg(dropped));
}

// Fetches page 1 at most once per team and folder. The checks run in order: a fetch in progress, a
// filled list, then a key already requested.
QCoro::Task<> LibraryProvider::ensureFilesLoaded(QString teamId, QString folderId) {
  if (teamId.isEmpty()) {
    logger().warning(QStringLiteral("⚠️ ensureFilesLoaded called with empty teamId"));
    co_return;
  }
  // For team "t1" and folder "recents" the key is "t1:recents".
  const QString key = teamId + QLatin1Char(':') + folderId;
  // moveFile also sets the pending status, so a call during a move returns here too. The key is
  // not recorded, which leaves a later call free to fetch.
  if (files_.status == RequestStatus::pending) {
    logger().fine(QStringLiteral("⏳ ensureFilesLoaded: fetch already in progress"));
    co_return;
  }
  // A filled list counts as loaded, for instance after hydrateRecents, and its key is noted
  // without a request.
  if (!files_.data.isEmpty() && files_.status == RequestStatus::succeeded) {
    initialFetchKeys_.insert(key);
    logger().fine(QStringLiteral("✅ ensureFilesLoaded: already loaded for %1 (skipping fetch)").arg(key));
    co_return;
  }
  // Reached when the list is empty or the last request failed. The key stays recorded either way,
  // so a folder that is really empty is not fetched over and over; clearInitialFetchTracking or
  // clearData opens the way again.
  if (initialFetchKeys_.contains(key)) {
    logger().fine(QStringLiteral("⏳ ensureFilesLoaded: already requested for ") + key);
    co_return;
  }
  // Recorded before the wait, so a second call made while this one is suspended finds the key.
  initialFetchKeys_.insert(key);
  logger().info(QStringLiteral("📂 ensureFilesLoaded: fetching files for ") + key);
  auto fetch = fetchFiles(teamId, folderId);
  co_await fetch;
}

void LibraryProvider::clearInitialFetchTracking() {
  initialFetchKeys_.clear();
  logger().fine(QStringLiteral("🧹 Cleared initial fetch tracking"));
}

QCoro::Task<bool> LibraryProvider::hydrateRecentsFromCache(QString teamId) {
  auto hydrate = hydrateRecents(std::move(teamId), false);
  const bool filled = co_await hydrate;
  co_return filled;
}

QCoro::Task<bool> LibraryProvider::hydrateRecentsFromStaleCache(QString teamId) {
  auto hydrate = hydrateRecents(std::move(teamId), true);
  const bool filled = co_await hydrate;
  co_return filled;
}

// Both public hydrate methods end here; ignoreAge picks the cache read that disregards the entry's
// age and adds the word "stale" to the log lines.
QCoro::Task<bool> LibraryProvider::hydrateRecents(QString teamId, bool ignoreAge) {
  const QString staleWord = ignoreAge ? QStringLiteral("STALE ") : QString();
  const QString staleAdjective = ignoreAge ? QStringLiteral("stale ") : QString();
  auto read = ignoreAge ? startupCache_.getRecentFilesIgnoreTTL(teamId) : startupCache_.getRecentFiles(teamId);
  const std::optional<CachedFileListState> cached = co_await read;
  // A cached but empty list counts as a miss: files_ stays as it was and the caller gets false.
  if (cached && !cached->files.isEmpty()) {
    files_ = FileState{cached->files, RequestStatus::succeeded, QString(), cached->currentPage, cached->hasMore,
                       cached->totalCount};
    notify();
    logger().fine(QStringLiteral("✅ Hydrated recent files from %1cache for team %2").arg(staleWord, teamId));
    co_return true;
  }
  logger().fine(QStringLiteral("ℹ️ No %1cached recent files for team %2").arg(staleAdjective, teamId));
  co_return false;
}

// With no folder open, any file is accepted. With folder "f1" open, a file whose parent is "f2" is
// dropped without a notification.
void LibraryProvider::addFile(const File& file) {
  if (selectedFolder_ && file.parentId != std::optional(selectedFolder_->id)) return;
  if (listsId(files_, file.id)) {
    logger().warning(QStringLiteral("⚠️ File already exists, replacing: ") + fileTag(file));
    replaceFile(file);
    return;
  }
  files_.data.prepend(file);
  notify();
  logger().fine(QStringLiteral("📝 Added new file: ") + fileTag(file));
}

// Unlike addFile it ignores the open folder, and it marks the list as succeeded and clears an old
// error.
void LibraryProvider::addFileDirectly(const File& file) {
  if (listsId(files_, file.id)) {
    logger().warning(QStringLiteral("⚠️ File already exists, replacing directly: ") + fileTag(file));
    replaceFile(file);
  } else {
    // Works on a copy, so listeners see the new entry, status and cleared error together when
    // setFiles swaps it in.
    FileState next = files_;
    next.data.prepend(file);
    next.status = RequestStatus::succeeded;
    next.error.clear();
    setFiles(std::move(next));
    logger().fine(QStringLiteral("📝 Added file directly: ") + fileTag(file));
  }
  notify();
}

// Builds the list anew with the file in front: [a, b, c] with a new b becomes [b, a, c]. An id not
// listed yet is simply added first.
void LibraryProvider::replaceFile(const File& file) {
  QList<File> list{file};
  for (const File& other : std::as_const(files_.data)) {
    if (other.id != file.id) list.append(other);
  }
  files_.data = std::move(list);
  files_.status = RequestStatus::succeeded;
  notify();
  logger().fine(QStringLiteral("🔄 Replaced file: ") + fileTag(file));
}

// Failures are only logged and leave files_ alone. On success the file moves to the front through
// replaceFile, even if it was not listed before.
QCoro::Task<> LibraryProvider::refreshSpecificFile(QString fileId) {
  logger().info(QStringLiteral("🔄 Refreshing specific file: %1...").arg(shortId(fileId)));
  QPointer<LibraryProvider> alive(this);
  try {
    auto request = fileSystem_.getFile(fileId);
    const std::optional<GetFileResponse> answer = co_await request;
    if (!alive) co_return;
    if (!answer) {
      logger().warning(QStringLiteral("⚠️ Failed to refresh file: %1...").arg(shortId(fileId)));
      co_return;
    }
    replaceFile(answer->file);
    logger().fine(QStringLiteral("✅ File refreshed successfully: ") + answer->file.name);
  } catch (const std::exception& error) {
    logger().severe(QStringLiteral("❌ Error refreshing specific file: %1...").arg(shortId(fileId)), errorText(error));
  }
}

// Changes the entry where it stands, without moving it to the front as replaceFile does. Listeners
// are notified even when the id is not found.
void LibraryProvider::updateFile(const QString& fileId, const QString& newName) {
  logger().fine(QStringLiteral("📝 Updating file: %1 (%2...)").arg(newName, shortId(fileId)));
  const auto it = std::find_if(files_.data.begin(), files_.data.end(), [&](const File& f) { return f.id == fileId; });
  if (it == files_.data.end()) {
    // A socket update may name a file of another folder: the shown list is not at fault.
    logger().warning(QStringLiteral("⚠️ File not found for update: %1...").arg(shortId(fileId)));
  } else {
    File::Changes changes;
    changes.name = newName;
    *it = it->copyWith(changes);
    files_.status = RequestStatus::succeeded;
    logger().fine(QStringLiteral("✅ File updated: %1 (%2...)").arg(newName, shortId(fileId)));
  }
  notify();
}

// An unknown id removes nothing, but the status still becomes succeeded and listeners are told.
void LibraryProvider::removeFile(const QString& fileId) {
  logger().fine(QStringLiteral("🗑️ Removing file: %1...").arg(shortId(fileId)));
  files_.data.removeIf([&](const File& f) { return f.id == fileId; });
  files_.status = RequestStatus::succeeded;
  notify();
  logger().fine(QStringLiteral("✅ File removed: %1...").arg(shortId(fileId)));
}

// Asks the service first and touches the list only after it agreed. The whole list shows as
// pending meanwhile.
QCoro::Task<bool> LibraryProvider::moveFile(QString fileId, QString folderId, QString teamId) {
  files_.status = RequestStatus::pending;
  notify();
  QPointer<LibraryProvider> alive(this);
  bool moved = false;
  try {
    auto request = fileSystem_.moveFile(fileId, folderId, teamId);
    const std::optional<QJsonObject> answer = co_await request;
    if (!alive) co_return false;
    if (answer) {
      // The open folder is read after the wait, so the folder shown now decides. With "f1" open, a
      // file moved to "f2" leaves the list, while one moved to "f1" stays.
      if (folderId != currentFolderId()) files_.data.removeIf([&](const File& f) { return f.id == fileId; });
      files_.status = RequestStatus::succeeded;
      logger().fine(QStringLiteral("✅ File moved successfully"));
      moved = true;
    } else {
      files_.status = RequestStatus::failed;
      files_.error = QStringLiteral("Failed to move file");
      logger().warning(QStringLiteral("⚠️ Failed to move file"));
    }
  } catch (const std::exception& error) {
    files_.status = RequestStatus::failed;
    files_.error = QStringLiteral("Error moving file: ") + errorText(error);
    logger().severe(QStringLiteral("❌ Error moving file"), errorText(error));
  }
  notify();
  co_return moved;
}

QCoro::Task<int> LibraryProvider::moveFiles(QStringList fileIds, QString folderId, QString teamId) {
  // Capturing this is sound because runEach checks that the provider is alive before each call.
  std::function<QCoro::Task<bool>(QString)> one = [this, folderId, teamId](QString id) {
    return moveFile(std::move(id), folderId, teamId);
  };
  auto moving = runEach(std::move(fileIds), std::move(one), QStringLiteral("⚠️ Move of %1 failed: %2"));
  const int moved = co_await moving;
  co_return moved;
}

// The new name shows at once and is not taken back if the service refuses. No member is used after
// the wait, so no QPointer is needed.
QCoro::Task<bool> LibraryProvider::renameFile(QString fileId, QString newName) {
  updateFile(fileId, newName);
  // A copy: the request may outlive this provider.
  FileSystemService fileSystem = fileSystem_;
  auto saving = fileSystem.updateFile(fileId, newName);
  const std::optional<QString> saved = co_await saving;
  co_return saved.has_value();
}

QCoro::Task<bool> LibraryProvider::deleteFile(QString fileId) {
  removeFile(fileId);
  // Copied into the coroutine frame for the same reason as in renameFile: the request must not
  // depend on the provider's own member.
  FileSystemService fileSystem = fileSystem_;
  auto deleting = fileSystem.deleteFile(fileId);
  const bool deleted = co_await deleting;
  co_return deleted;
}

QCoro::Task<int> LibraryProvider::deleteFiles(QStringList fileIds) {
  std::function<QCoro::Task<bool>(QString)> one = [this](QString id) { return deleteFile(std::move(id)); };
  auto deleting = runEach(std::move(fileIds), std::move(one), QStringLiteral("⚠️ Delete of %1 failed: %2"));
  const int deleted = co_await deleting;
  co_return deleted;
}

// Runs strictly in sequence, each request finishing before the next starts. For ids a, b, c where
// b raises, the failure is logged, c still runs and the result is 2.
QCoro::Task<int> LibraryProvider::runEach(QStringList fileIds, std::function<QCoro::Task<bool>(QString)> one,
                                          QString failureLine) {
  QPointer<LibraryProvider> alive(this);
  int accepted = 0;
  for (const QString& id : fileIds) {
    // Once the provider is gone, the remaining ids are skipped and the count so far is returned.
    if (!alive) break;
    try {
      auto running = one(id);
      if (co_await running) ++accepted;
    } catch (const std::exception& error) {
      // The two-argument arg() fills both places in one pass, so a "%2" inside the id is not taken
      // for a placeholder.
      logger().warning(failureLine.arg(id, errorText(error)));
    }
  }
  co_return accepted;
}

// ------------------------------------------------------------------ folders

void LibraryProvider::setFolders(QList<Folder> folders) {
  folders_.data = std::move(folders);
  notify();
}

// On failure the folders already held stay and only the error text changes; on success the new
// state also clears an old error.
QCoro::Task<> LibraryProvider::fetchFoldersByTeam(QString teamId) {
  notify();
  QPointer<LibraryProvider> alive(this);
  try {
    auto request = fileSystem_.fetchFoldersByTeam(teamId);
    const std::optional<QList<Folder>> answer = co_await request;
    if (!alive) co_return;
    if (!answer) {
      folders_.error = QStringLiteral("Failed to fetch folders");
      logger().warning(QStringLiteral("⚠️ Failed to fetch folders"));
    } else {
      folders_ = FolderState{*answer, QString()};
      logger().fine(QStringLiteral("✅ Folders loaded successfully: %1 folders").arg(answer->size()));
    }
  } catch (const std::exception& error) {
    folders_.error = QStringLiteral("Error loading folders: ") + errorText(error);
    logger().severe(QStringLiteral("❌ Error loading folders"), errorText(error));
  }
  notify();
}

// Refuses nothing itself: true means the service accepted the change, false covers refusal, an
// exception and a provider destroyed on the way.
QCoro::Task<bool> LibraryProvider::runFolderChange(QString teamId, std::function<QCoro::Task<bool>()> change,
                                                   QStringList texts) {
  // The list must hold at least three entries in this order. The references point into the
  // by-value parameter, which lives in the coroutine frame, so they stay valid across the waits.
  const QString& success = texts.at(0);
  const QString& failure = texts.at(1);
  const QString& errorLine = texts.at(2);
  notify();
  QPointer<LibraryProvider> alive(this);
  bool done = false;
  try {
    // change may be a lambda that is itself a coroutine and reads its captures from the closure.
    // Keeping it as a by-value parameter here keeps that closure alive until the request ends.
    auto request = change();
    const bool answered = co_await request;
    if (!alive) co_return false;
    if (answered) {
      // A failed reload does not undo the result: fetchFoldersByTeam puts its own failure into
      // folders_.error, and the change still counts as done.
      auto reload = fetchFoldersByTeam(teamId);
      co_await reload;
      if (!alive) co_return false;
      logger().fine(QStringLiteral("✅ ") + success);
      done = true;
    } else {
      folders_.error = failure;
      logger().warning(QStringLiteral("⚠️ ") + failure);
    }
  } catch (const std::exception& error) {
    folders_.error = errorLine + QStringLiteral(": ") + errorText(error);
    logger().severe(QStringLiteral("❌ ") + errorLine, errorText(error));
  }
  notify();
  co_return done;
}

// The result is not passed on; a caller learns of a failure from folders().error.
QCoro::Task<> LibraryProvider::createFolder(QString teamId, QString name) {
  std::function<QCoro::Task<bool>()> change = [this, teamId, name]() -> QCoro::Task<bool> {
    auto request = fileSystem_.createFolder(teamId, name);
    const std::optional<QJsonObject> answer = co_await request;
    // Only the presence of an answer counts; its content is not read, since the reload brings the
    // new folder.
    co_return answer.has_value();
  };
  const QStringList texts{QStringLiteral("Folder created successfully"), QStringLiteral("Failed to create folder"),
                          QStringLiteral("Error creating folder")};
  auto run = runFolderChange(teamId, std::move(change), texts);
  co_await run;
}

QCoro::Task<bool> LibraryProvider::renameFolder(QString folderId, QString newName, QString teamId) {
  std::function<QCoro::Task<bool>()> change = [this, folderId, newName]() -> QCoro::Task<bool> {
    auto request = fileSystem_.renameFolder(folderId, newName);
    const std::optional<QJsonObject> answer = co_await request;
    co_return answer.has_value();
  };
  const QStringList texts{QStringLiteral("Folder renamed successfully"), QStringLiteral("Failed to rename folder"),
                          QStringLiteral("Error renaming folder")};
  auto run = runFolderChange(teamId, std::move(change), texts);
  const bool renamed = co_await run;
  co_return renamed;
}

QCoro::Task<bool> LibraryProvider::deleteFolder(QString folderId, QString teamId) {
  // The service already answers with a bool, so its task is passed through and this lambda is no
  // coroutine.
  std::function<QCoro::Task<bool>()> change = [this, folderId]() { return fileSystem_.deleteFolder(folderId); };
  const QStringList texts{QStringLiteral("Folder deleted successfully"), QStringLiteral("Failed to delete folder"),
                          QStringLiteral("Error deleting folder")};
  auto run = runFolderChange(teamId, std::move(change), texts);
  const bool deleted = co_await run;
  co_return deleted;
}

void LibraryProvider::setSelectedFolder(std::optional<Folder> folder) {
  selectedFolder_ = std::move(folder);
  notify();
}

// No open folder means Recents, which is also what moveFile compares the destination with.
QString LibraryProvider::currentFolderId() const { return selectedFolder_ ? selectedFolder_->id : FolderIds::recents; }

// Loads the folder passed in, not the selected one, and leaves selectedFolder_ unchanged. No
// folder means Recents.
QCoro::Task<> LibraryProvider::loadFolderContents(QString teamId, std::optional<Folder> folder) {
  QPointer<LibraryProvider> alive(this);
  try {
    auto fetch = fetchFiles(teamId, folder ? folder->id : FolderIds::recents);
    co_await fetch;
    if (!alive) co_return;
    logger().fine(folder ? QStringLiteral("📂 Fetched files for folder: ") + folder->name
                         : QStringLiteral("📂 Fetched files for Recents"));
  } catch (const std::exception& error) {
    files_.status = RequestStatus::failed;
    files_.error = QStringLiteral("Error loading folder contents: ") + errorText(error);
    logger().severe(QStringLiteral("❌ Error loading folder contents"), errorText(error));
    notify();
  }
}

void LibraryProvider::clearData() {
  files_ = FileState();
  folders_ = FolderState();
  selectedFolder_.reset();
  view_.clear();
  // Without this, ensureFilesLoaded would find the old keys after a new sign-in and leave the
  // emptied list unfetched.
  initialFetchKeys_.clear();
  pending_.clear();
  notify();
  logger().fine(QStringLiteral("🧹 Library data cleared (including pending items)"));
}

}  // namespace app
