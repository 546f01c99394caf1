/*
 * Turns each library operation into one HTTP request and one typed answer. An operation prepares
 * its log texts, a send function that holds copies of its arguments and, where the body matters, a
 * read function; exchange then sends, checks the status, reads, and maps a bad status or an
 * exception to none. Operations that need only a yes or no can go through succeeds, which wraps
 * exchange. The readers raise on a malformed body and rely on exchange to log that.
 * getThumbnailByTimestamp runs its own steps because it raises to the caller, and getSharedContent
 * sends through a separate client.
 */
#include "services/FileSystemService.h"

#include "config.h"
#include "services/ApiClient.h"
#include "services/ApiException.h"
#include "services/ApiHttpClient.h"
#include "services/models/JsonReader.h"
#include "utils/LogRedaction.h"
#include "utils/Logger.h"
#include "utils/OffThread.h"
#include "utils/PathSegment.h"

#include <QUrl>
#include <QUrlQuery>

#include <functional>
#include <stdexcept>

namespace app {
namespace {

// Created on the first call and then shared; the language makes that first creation thread-safe.
const Logger& logger() {
  static const Logger instance(QStringLiteral("FileSystemService"));
  return instance;
}

// Formatted once from kPageSize, so the limit sent to the service and the full-page test in
// readFilePage rest on the same number.
const QString kPageSizeText = QString::number(FileSystemService::kPageSize);

// Tries the known exception types in turn and takes the first match, so the order decides when an
// error fits more than one; anything else falls back to what(), decoded as UTF-8. Callers must
// catch by reference, since a sliced copy would lose the type that the casts look for.
QString errorText(const std::exception& error) {
  if (const auto* failure = dynamic_cast<const RequestFailure*>(&error)) return failure->describe();
  if (const auto* read = dynamic_cast<const JsonReadError*>(&error)) return read->message();
  if (const auto* api = dynamic_cast<const ApiException*>(&error)) return api->message();
  return QString::fromUtf8(error.what());
}

// The body as an object; anything else is a malformed answer.
QJsonObject bodyOf(const ApiResponse& response) {
  // toObject() turns an array, a number or a null into an empty object without complaint, so the
  // type has to be checked first.
  if (!response.data.isObject()) JsonReader::wrongType(QString(), "a JSON object", response.data);
  return response.data.toObject();
}

// The payload under "data"; absent counts as null.
QJsonValue dataOf(const ApiResponse& response) {
  // value() gives Undefined for a missing key. Turning that into Null lets dataMap and dataObject
  // treat {} and {"data": null} alike with a single test.
  const QJsonValue data = bodyOf(response).value(QStringLiteral("data"));
  return data.isUndefined() ? QJsonValue(QJsonValue::Null) : data;
}

// "data" as a map, or none when it is null.
std::optional<QJsonObject> dataMap(const ApiResponse& response) {
  const QJsonValue data = dataOf(response);
  // No data is not an error here. An operation that hands dataMap straight to exchange then logs
  // success and still gives none, so its caller sees the same result as after a failed request.
  if (data.isNull()) return std::nullopt;
  if (!data.isObject()) JsonReader::wrongType(QStringLiteral("data"), "a JSON object", data);
  return data.toObject();
}

// The strict form of dataMap: null or absent data raises too, for answers that cannot be built
// without it.
QJsonObject dataObject(const ApiResponse& response) {
  const QJsonValue data = dataOf(response);
  if (!data.isObject()) JsonReader::wrongType(QStringLiteral("data"), "a JSON object", data);
  return data.toObject();
}

// Builds one page from the file list and the optional pagination object. The list is required,
// while the pagination fields have fallbacks, so an answer without pagination still gives a
// complete result.
FileListResult readFilePage(const ApiResponse& response, int requestedPage) {
  const JsonReader data(dataObject(response));
  // A missing or wrongly typed list raises here, so it cannot pass for a folder without files.
  if (!data.value(QStringLiteral("fileSystem")).isArray()) {
    JsonReader::wrongType(QStringLiteral("fileSystem"), "a list", data.value(QStringLiteral("fileSystem")));
  }
  FileListResult result;
  result.files = data.records<File>(QStringLiteral("fileSystem"));
  // An absent pagination object becomes an empty one, which sends the fields below to their
  // fallbacks.
  const JsonReader pagination(data.optionalObject(QStringLiteral("pagination")).value_or(QJsonObject()));
  JsonReader::within(QStringLiteral("pagination"), [&] {
    result.currentPage = pagination.optionalInteger(QStringLiteral("currentPage")).value_or(requestedPage);
    // The fallback counts this page alone: 25 files on page 2 give a total of 25, not the 50 seen
    // so far.
    result.totalCount = pagination.optionalInteger(QStringLiteral("totalCount")).value_or(result.files.size());
    const auto totalPages = pagination.optionalInteger(QStringLiteral("totalPages"));
    // Three ways to tell whether more follows, in order of preference: the service's own flag, the
    // page count, and whether this page is full. Page 2 of 3 gives 2 < 3, so true. With neither
    // field, 25 files give true and 24 give false, which means that a last page of exactly 25 also
    // reads as having a successor.
    if (pagination.has(QStringLiteral("hasNextPage"))) {
      result.hasNextPage = pagination.requiredBoolean(QStringLiteral("hasNextPage"));
    } else if (totalPages) {
      result.hasNextPage = result.currentPage < *totalPages;
    } else {
      result.hasNextPage = result.files.size() >= FileSystemService::kPageSize;
    }
  });
  return result;
}

// The ids that assistantSearch leaves out of its request. The match is exact and case-sensitive,
// so "Recents" counts as an ordinary folder id.
bool isSystemFolder(const QString& folderId) {
  return folderId == QLatin1String("recents") || folderId == QLatin1String("favorites") ||
         folderId == QLatin1String("private") || folderId == QLatin1String("shared");
}

// The log texts of one operation.
struct Texts {
  QString success;  // empty: the reader logs its own success line
  // Ends with a colon and a blank, because the status code is appended directly.
  QString status;
  QString error;
};

using Send = std::function<QCoro::Task<ApiResponse>()>;

// Where the read function runs. A reader used with pool must not touch objects that belong to the
// calling thread.
enum class ReadOn { callerThread, pool };

// One request: a 200 answer is read, anything else logged and turned into none.
// Read on the pool, the answer is also freed there.
template <typename T>
QCoro::Task<std::optional<T>> exchange(Texts texts, Send send, std::function<std::optional<T>(const ApiResponse&)> read,
                                       ReadOn readOn = ReadOn::callerThread) {
  // send is called inside the try, so an exception raised while the request is being built ends
  // the same way as one raised while waiting for the answer. The parameters are values held in the
  // coroutine frame, so they stay valid across the awaits.
  try {
    auto pending = send();
    ApiResponse response = co_await pending;
    // The body of a refused request is dropped unread: only the number reaches the log, as in
    // "Failed to fetch files: 404".
    if (response.statusCode != 200) {
      logger().warning(texts.status + QString::number(response.statusCode));
      co_return std::nullopt;
    }
    std::optional<T> result;
    if (readOn == ReadOn::pool) {
      // read is copied but response is moved. Qt's JSON values share their data, so a copy left on
      // this side could make the last release happen here instead of on the pool. After the move,
      // nothing on this path may use response.
      auto reading = offThread([read, response = std::move(response)] { return read(response); });
      result = co_await reading;
    } else {
      result = read(response);
    }
    // Also reached when the reader gave none or false, since success here means only that the
    // answer came and could be read. Readers that need a finer distinction log their own line.
    if (!texts.success.isEmpty()) logger().fine(texts.success);
    co_return result;
  } catch (const std::exception& error) {
    // Covers whatever send, the await and the reader raise, as long as it derives from
    // std::exception; other types would pass through to the caller.
    logger().severe(texts.error, errorText(error));
    co_return std::nullopt;
  }
}

// An operation whose success is the 200 itself.
QCoro::Task<bool> succeeds(Texts texts, Send send) {
  // The reader ignores the body, so a 200 whose body reports a problem still counts as success.
  // deleteTemplateOutput, which does look at the body, calls exchange directly.
  std::function<std::optional<bool>(const ApiResponse&)> read = [](const ApiResponse&) { return true; };
  auto pending = exchange<bool>(std::move(texts), std::move(send), std::move(read));
  const std::optional<bool> result = co_await pending;
  // A bad status and an exception both arrive as none and become false.
  co_return result.value_or(false);
}

}  // namespace

FileSystemService::FileSystemService(ApiClient* apiClient) : apiClient_(apiClient) {
  // Checked once here so that api() can dereference the pointer without a test at each call.
  if (!apiClient_) throw std::invalid_argument("FileSystemService: no API client given");
}

// The arguments are taken by value, as in the other coroutines here: the frame then owns them, and
// they remain valid after the caller's originals are gone. The send function copies them again
// because exchange keeps it in a frame of its own. It captures this as a bare pointer, so the
// service must exist when the request is sent.
QCoro::Task<std::optional<FileListResult>> FileSystemService::fetchFiles(QString teamId, QString folderId, int page) {
  logger().fine(QStringLiteral("📥 Fetching files for team: %1, folder: %2").arg(teamId, folderId));
  Texts texts{{}, QStringLiteral("⚠️ Failed to fetch files: "), QStringLiteral("❌ Error fetching files")};
  Send send = [this, teamId, folderId, page] {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("teamId"), teamId);
    query.addQueryItem(QStringLiteral("folderId"), folderId);
    query.addQueryItem(QStringLiteral("page"), QString::number(page));
    query.addQueryItem(QStringLiteral("limit"), kPageSizeText);
    // Sent with an empty value rather than left out; searching by text is the job of
    // assistantSearch.
    query.addQueryItem(QStringLiteral("searchQuery"), QString());
    query.addQueryItem(QStringLiteral("isForFolder"), QStringLiteral("false"));
    return api().get(QStringLiteral("/files"), query);
  };
  // page is captured for the fallback in readFilePage: if the answer does not name its current
  // page, the requested one is reported.
  std::function<std::optional<FileListResult>(const ApiResponse&)> read = [page](const ApiResponse& response) {
    FileListResult result = readFilePage(response, page);
    logger().fine(QStringLiteral("✅ Files fetched successfully: %1 files").arg(result.files.size()));
    return std::optional(std::move(result));
  };
  auto pending = exchange<FileListResult>(std::move(texts), std::move(send), std::move(read));
  auto result = co_await pending;
  co_return result;
}

QCoro::Task<std::optional<FileListResult>> FileSystemService::assistantSearch(QString teamId, QString folderId,
                                                                             QString query) {
  logger().fine(QStringLiteral("🔍 Assistant search for team: %1, query: %2").arg(teamId, query));
  Texts texts{{}, QStringLiteral("⚠️ Assistant search failed: "), QStringLiteral("❌ Error in assistant search")};
  Send send = [this, teamId, folderId, query] {
    QJsonObject body{{QStringLiteral("query"), query},
                     {QStringLiteral("includeThumbnails"), false},
                     {QStringLiteral("limit"), kPageSize}};
    // For a system folder the request names only the team. With folderId "recents" the body has
    // three keys, with "abc" it has four.
    if (!isSystemFolder(folderId)) body.insert(QStringLiteral("folderId"), folderId);
    // Ids enter paths through pathSegment, but bodies and queries as they are. The other routes
    // here keep the same split.
    return api().post(QStringLiteral("/files/assistant-search/") + pathSegment(teamId), body);
  };
  std::function<std::optional<FileListResult>(const ApiResponse&)> read = [](const ApiResponse& response) {
    const QJsonValue data = dataOf(response);
    // Null data is let through, and toObject() below reads it as an empty object; any other type
    // that is not an object raises.
    if (!data.isNull() && !data.isObject()) JsonReader::wrongType(QStringLiteral("data"), "a JSON object", data);
    FileListResult result;
    result.files = JsonReader(data.toObject()).records<File>(QStringLiteral("searchResults"));
    // No pagination is read from this route: the files received are taken as the whole result. 12
    // hits give a total of 12 on page 1 with no next page, so a caller that pages by hasNextPage
    // stops after the first answer.
    result.totalCount = result.files.size();
    result.currentPage = 1;
    result.hasNextPage = false;
    logger().fine(QStringLiteral("✅ Assistant search completed: %1 files found").arg(result.files.size()));
    return std::optional(std::move(result));
  };
  auto pending = exchange<FileListResult>(std::move(texts), std::move(send), std::move(read));
  auto result = co_await pending;
  co_return result;
}

QCoro::Task<std::optional<SharedWithMeResponse>> FileSystemService::fetchSharedWithMe() {
  logger().fine(QStringLiteral("📥 Fetching shared-with-me items"));
  Texts texts{{}, QStringLiteral("⚠️ Failed to fetch shared-with-me: "), QStringLiteral("❌ Error fetching shared-with-me")};
  Send send = [this] { return api().get(QStringLiteral("/shared-with-me")); };
  std::function<std::optional<SharedWithMeResponse>(const ApiResponse&)> read = [](const ApiResponse& response) {
    const std::optional<QJsonObject> data = dataMap(response);
    // Null data gives a default-constructed response instead of none, so the caller can tell an
    // answer without data from a failed request.
    SharedWithMeResponse result = data ? SharedWithMeResponse::fromJson(*data) : SharedWithMeResponse();
    logger().fine(QStringLiteral("✅ Shared-with-me loaded: %1 team shares, %2 public shares")
                      .arg(result.teamShares.size())
                      .arg(result.publicShares.size()));
    return std::optional(std::move(result));
  };
  auto pending = exchange<SharedWithMeResponse>(std::move(texts), std::move(send), std::move(read));
  auto result = co_await pending;
  co_return result;
}

QCoro::Task<std::optional<QList<Folder>>> FileSystemService::fetchFoldersByTeam(QString teamId) {
  logger().fine(QStringLiteral("📥 Fetching folders for team: ") + teamId);
  Texts texts{QStringLiteral("✅ Folders fetched successfully"), QStringLiteral("⚠️ Failed to fetch folders: "),
              QStringLiteral("❌ Error fetching folders")};
  Send send = [this, teamId] { return api().get(QStringLiteral("/folders/") + pathSegment(teamId)); };
  std::function<std::optional<QList<Folder>>(const ApiResponse&)> read = [](const ApiResponse& response) {
    const JsonReader data(dataObject(response));
    // As in readFilePage, a missing list is a failure, whereas an empty array is a valid answer
    // for a team without folders.
    if (!data.value(QStringLiteral("folders")).isArray()) {
      JsonReader::wrongType(QStringLiteral("folders"), "a list", data.value(QStringLiteral("folders")));
    }
    return std::optional(data.records<Folder>(QStringLiteral("folders")));
  };
  auto pending = exchange<QList<Folder>>(std::move(texts), std::move(send), std::move(read));
  auto result = co_await pending;
  co_return result;
}

QCoro::Task<std::optional<QJsonObject>> FileSystemService::createFolder(QString teamId, QString name) {
  logger().fine(QStringLiteral("📝 Creating folder: %1 for team: %2").arg(name, teamId));
  Texts texts{QStringLiteral("✅ Folder created successfully"), QStringLiteral("⚠️ Failed to create folder: "),
              QStringLiteral("❌ Error creating folder")};
  Send send = [this, teamId, name] {
    return api().post(QStringLiteral("/folders/") + pathSegment(teamId), QJsonObject{{QStringLiteral("name"), name}});
  };
  // dataMap itself serves as the reader. The template argument has to be written out, because it
  // cannot be deduced from a plain function that still needs converting to std::function.
  auto pending = exchange<QJsonObject>(std::move(texts), std::move(send), dataMap);
  auto result = co_await pending;
  co_return result;
}

QCoro::Task<std::optional<QJsonObject>> FileSystemService::renameFolder(QString folderId, QString newName) {
  logger().fine(QStringLiteral("📝 Renaming folder: %1 to %2").arg(folderId, newName));
  Texts texts{QStringLiteral("✅ Folder renamed successfully"), QStringLiteral("⚠️ Failed to rename folder: "),
              QStringLiteral("❌ Error renaming folder")};
  Send send = [this, folderId, newName] {
    // This route takes its field nested under "data", unlike the flat body of createFolder:
    // renaming to "Notes" sends {"data": {"newName": "Notes"}}.
    const QJsonObject body{{QStringLiteral("data"), QJsonObject{{QStringLiteral("newName"), newName}}}};
    return api().post(QStringLiteral("/folders/") + pathSegment(folderId) + QStringLiteral("/rename"), body);
  };
  auto pending = exchange<QJsonObject>(std::move(texts), std::move(send), dataMap);
  auto result = co_await pending;
  co_return result;
}

QCoro::Task<bool> FileSystemService::deleteFolder(QString folderId) {
  logger().fine(QStringLiteral("🗑️ Deleting folder: ") + folderId);
  Texts texts{QStringLiteral("✅ Folder deleted successfully"), QStringLiteral("⚠️ Failed to delete folder: "),
              QStringLiteral("❌ Error deleting folder")};
  Send send = [this, folderId] {
    // The same envelope as for renaming, with nothing in it. The folder is deleted by a post to a
    // path ending in /delete, not through deleteResource as deleteFile does.
    const QJsonObject body{{QStringLiteral("data"), QJsonObject()}};
    return api().post(QStringLiteral("/folders/") + pathSegment(folderId) + QStringLiteral("/delete"), body);
  };
  auto pending = succeeds(std::move(texts), std::move(send));
  const bool result = co_await pending;
  co_return result;
}

QCoro::Task<std::optional<GetFileResponse>> FileSystemService::getFile(QString fileId) {
  logger().fine(QStringLiteral("📥 Fetching file details for file: ") + fileId);
  Texts texts{QStringLiteral("✅ File details loaded successfully"), QStringLiteral("⚠️ Failed to fetch file details: "),
              QStringLiteral("❌ Error fetching file details")};
  // A long recording's details take tens of ms to decode and read: not on the UI thread.
  Send send = [this, fileId] {
    // The empty braces stand for the query. Decode::offThread moves the decoding away from the
    // calling thread and ReadOn::pool below moves fromJson; dropping either one brings its share
    // of the work back.
    return api().get(QStringLiteral("/files/") + pathSegment(fileId), {}, ApiClient::Decode::offThread);
  };
  // Runs on a pool thread, so it captures nothing and works only on its argument.
  std::function<std::optional<GetFileResponse>(const ApiResponse&)> read = [](const ApiResponse& response) {
    return std::optional(GetFileResponse::fromJson(dataObject(response)));
  };
  auto pending = exchange<GetFileResponse>(std::move(texts), std::move(send), std::move(read), ReadOn::pool);
  auto result = co_await pending;
  co_return result;
}

QCoro::Task<std::optional<QString>> FileSystemService::updateFile(QString fileId, QString name) {
  logger().fine(QStringLiteral("📝 Updating file: ") + fileId);
  Texts texts{QStringLiteral("✅ File updated successfully"), QStringLiteral("⚠️ Failed to update file: "),
              QStringLiteral("❌ Error updating file")};
  Send send = [this, fileId, name] {
    return api().post(QStringLiteral("/files/") + pathSegment(fileId), QJsonObject{{QStringLiteral("name"), name}});
  };
  std::function<std::optional<QString>(const ApiResponse&)> read = [](const ApiResponse& response) {
    const std::optional<QJsonObject> data = dataMap(response);
    // A 200 without data, or further down without a file object, gives none just as a failed
    // request does. A caller that gets none therefore cannot conclude that the name was left
    // unchanged.
    if (!data) return std::optional<QString>();
    const JsonReader r(*data);
    const std::optional<QJsonObject> file = r.optionalObject(QStringLiteral("file"));
    if (!file) return std::optional<QString>();
    return JsonReader::within(QStringLiteral("file"), [&] { return JsonReader(*file).optionalText(QStringLiteral("name")); });
  };
  auto pending = exchange<QString>(std::move(texts), std::move(send), std::move(read));
  auto result = co_await pending;
  co_return result;
}

QCoro::Task<bool> FileSystemService::updateVideoTitle(QString fileId, QString name) {
  logger().fine(QStringLiteral("📝 Updating video title for file: ") + fileId);
  Texts texts{QStringLiteral("✅ Video title updated successfully"), QStringLiteral("⚠️ Failed to update video title: "),
              QStringLiteral("❌ Error updating video title")};
  Send send = [this, fileId, name] {
    // The same request as in updateFile, but here the 200 alone decides. Use updateFile when the
    // name in the answer is needed.
    return api().post(QStringLiteral("/files/") + pathSegment(fileId), QJsonObject{{QStringLiteral("name"), name}});
  };
  auto pending = succeeds(std::move(texts), std::move(send));
  const bool result = co_await pending;
  co_return result;
}

QCoro::Task<std::optional<QJsonObject>> FileSystemService::moveFile(QString fileId, QString toFolderId,
                                                                    QString toTeamId) {
  logger().fine(QStringLiteral("📦 Moving file: %1 to folder: %2 in team: %3").arg(fileId, toFolderId, toTeamId));
  Texts texts{QStringLiteral("✅ File moved successfully"), QStringLiteral("⚠️ Failed to move file: "),
              QStringLiteral("❌ Error moving file")};
  Send send = [this, fileId, toFolderId, toTeamId] {
    // Both targets are sent even when empty: a QString without content becomes "" in the JSON and
    // is not left out.
    const QJsonObject body{{QStringLiteral("toFolderId"), toFolderId}, {QStringLiteral("toTeamId"), toTeamId}};
    return api().post(QStringLiteral("/files/actions/") + pathSegment(fileId) + QStringLiteral("/move"), body);
  };
  auto pending = exchange<QJsonObject>(std::move(texts), std::move(send), dataMap);
  auto result = co_await pending;
  co_return result;
}

QCoro::Task<bool> FileSystemService::deleteFile(QString fileId) {
  logger().fine(QStringLiteral("🗑️ Deleting file: ") + fileId);
  Texts texts{QStringLiteral("✅ File deleted successfully"), QStringLiteral("⚠️ Failed to delete file: "),
              QStringLiteral("❌ Error deleting file")};
  Send send = [this, fileId] {
    // The path ends in /delete although the call is already a deletion; the path in
    // deleteTemplateOutput has no such ending.
    return api().deleteResource(QStringLiteral("/files/actions/") + pathSegment(fileId) + QStringLiteral("/delete"));
  };
  auto pending = succeeds(std::move(texts), std::move(send));
  const bool result = co_await pending;
  co_return result;
}

QCoro::Task<std::optional<QString>> FileSystemService::shareFile(QString fileId) {
  logger().fine(QStringLiteral("🔗 Generating share link for file: ") + fileId);
  Texts texts{QStringLiteral("✅ Share link generated successfully"), QStringLiteral("⚠️ Failed to generate share link: "),
              QStringLiteral("❌ Error generating share link")};
  Send send = [this, fileId] {
    return api().post(QStringLiteral("/files/actions/") + pathSegment(fileId) + QStringLiteral("/share"), QJsonObject());
  };
  std::function<std::optional<QString>(const ApiResponse&)> read = [](const ApiResponse& response) {
    const QJsonObject data = dataObject(response);
    // An absent shareId raises, so no link is built without its id, and exchange turns the error
    // into none.
    const QString shareId = JsonReader::within(QStringLiteral("data"), [&] {
      return JsonReader(data).requiredText(QStringLiteral("shareId"));
    });
    // The service supplies only the id and the link is put together here: "x1" gives Config::web()
    // followed by "/app/v/x1". A slash at the end of Config::web() would be doubled.
    return std::optional(Config::web() + QStringLiteral("/app/v/") + shareId);
  };
  auto pending = exchange<QString>(std::move(texts), std::move(send), std::move(read));
  auto result = co_await pending;
  co_return result;
}

QCoro::Task<bool> FileSystemService::updateSpeaker(QString fileId, QString speakerId, QString name) {
  logger().fine(QStringLiteral("📝 Updating speaker name for file: %1, speaker: %2").arg(fileId, speakerId));
  Texts texts{QStringLiteral("✅ Speaker name updated successfully"), QStringLiteral("⚠️ Failed to update speaker name: "),
              QStringLiteral("❌ Error updating speaker name")};
  Send send = [this, fileId, speakerId, name] {
    const QString path = QStringLiteral("/files/actions/") + pathSegment(fileId) + QStringLiteral("/speaker/") + pathSegment(speakerId);
    return api().post(path, QJsonObject{{QStringLiteral("name"), name}});
  };
  auto pending = succeeds(std::move(texts), std::move(send));
  const bool result = co_await pending;
  co_return result;
}

// Does by hand what exchange does elsewhere, because a failure has to reach the caller as an
// exception. Whatever goes wrong inside the try is logged, reduced to text and raised again as one
// ApiException.
QCoro::Task<QString> FileSystemService::getThumbnailByTimestamp(QString fileId, qint64 timestamp) {
  logger().fine(QStringLiteral("🖼️ Fetching thumbnail for file: %1 at timestamp: %2").arg(fileId).arg(timestamp));
  // Declared outside the try because it carries the text from the handler to the final throw,
  // after the error object itself is gone.
  QString failure;
  try {
    const QString path = QStringLiteral("/files/") + pathSegment(fileId) + QStringLiteral("/thumb/") + QString::number(timestamp);
    // The timestamp travels twice, as text in the path and as a number in the body, so a change to
    // one must be made to the other.
    auto pending = api().post(path, QJsonObject{{QStringLiteral("timestamp"), timestamp}});
    const ApiResponse response = co_await pending;
    if (response.statusCode != 200) {
      logger().warning(QStringLiteral("⚠️ Failed to fetch thumbnail: ") + QString::number(response.statusCode));
      // Caught by the handler below, so a 404 leaves a warning with the status and then a severe
      // line. The exception the caller finally gets is built without the status code.
      throw ApiException(QStringLiteral("Failed to fetch thumbnail"), response.statusCode);
    }
    const QJsonObject data = dataObject(response);
    QString url = JsonReader::within(QStringLiteral("data"), [&] { return JsonReader(data).requiredText(QStringLiteral("url")); });
    logger().fine(QStringLiteral("✅ Thumbnail fetched successfully"));
    co_return url;
  } catch (const std::exception& error) {
    failure = errorText(error);
    logger().severe(QStringLiteral("❌ Error fetching thumbnail"), failure);
  }
  // Reached only by way of the handler, since the try block otherwise returns the URL.
  throw ApiException(QStringLiteral("Error fetching thumbnail: ") + failure);
}

QCoro::Task<bool> FileSystemService::saveTemplateOutput(QString fileId, QString outputKey, QJsonObject output) {
  logger().fine(QStringLiteral("💾 Saving template output for file: %1, template: %2").arg(fileId, outputKey));
  Texts texts{QStringLiteral("✅ Template output saved successfully"), QStringLiteral("⚠️ Failed to save template output: "),
              QStringLiteral("❌ Error saving template output")};
  Send send = [this, fileId, outputKey, output] {
    const QString path =
        QStringLiteral("/files/actions/") + pathSegment(fileId) + QStringLiteral("/template-outputs/") + pathSegment(outputKey);
    // output is the whole body, with no envelope around it, so the caller decides its keys.
    return api().post(path, output);
  };
  auto pending = succeeds(std::move(texts), std::move(send));
  const bool result = co_await pending;
  co_return result;
}

QCoro::Task<bool> FileSystemService::deleteTemplateOutput(QString fileId, QString outputKey) {
  logger().fine(QStringLiteral("🗑️ Deleting template output for file: %1, template: %2").arg(fileId, outputKey));
  // No success text is given, because exchange would log it even after the reader has found a
  // reported failure.
  Texts texts{{}, QStringLiteral("⚠️ Failed to delete template output: "), QStringLiteral("❌ Error deleting template output")};
  Send send = [this, fileId, outputKey] {
    const QString path =
        QStringLiteral("/files/actions/") + pathSegment(fileId) + QStringLiteral("/template-outputs/") + pathSegment(outputKey);
    return api().deleteResource(path);
  };
  std::function<std::optional<bool>(const ApiResponse&)> read = [](const ApiResponse& response) {
    const QJsonObject body = response.data.toObject();
    // A 200 is not enough here: a success field that is anything but the boolean true means
    // failure. {"success": false} and {"success": "true"} both give false, while {} or a body that
    // is not an object gives true.
    if (response.data.isObject() && body.contains(QStringLiteral("success")) &&
        body.value(QStringLiteral("success")) != QJsonValue(true)) {
      logger().warning(QStringLiteral("⚠️ Backend reported deletion failure despite 200 status"));
      return std::optional(false);
    }
    logger().fine(QStringLiteral("✅ Template output deleted successfully"));
    return std::optional(true);
  };
  auto pending = exchange<bool>(std::move(texts), std::move(send), std::move(read));
  const std::optional<bool> result = co_await pending;
  // A failed request and a failure reported in the body both end as false; only the log tells them
  // apart.
  co_return result.value_or(false);
}

QCoro::Task<std::optional<QJsonObject>> FileSystemService::askAiMultimodal(QString fileId, QJsonObject mediaAnalysisOptions,
                                                                           QString promptText) {
  logger().fine(QStringLiteral("🤖 Sending multimodal AI question for file: ") + fileId);
  Texts texts{QStringLiteral("✅ Multimodal AI response received successfully"),
              QStringLiteral("⚠️ Failed to get multimodal AI response: "),
              QStringLiteral("❌ Error getting multimodal AI response")};
  Send send = [this, fileId, mediaAnalysisOptions, promptText] {
    const QJsonObject body{{QStringLiteral("promptText"), promptText},
                           {QStringLiteral("mediaAnalysisOptions"), mediaAnalysisOptions}};
    return api().post(QStringLiteral("/files/") + pathSegment(fileId) + QStringLiteral("/ask/multimodal"), body);
  };
  // The data map goes back as raw JSON, so checking its fields is left to the caller.
  auto pending = exchange<QJsonObject>(std::move(texts), std::move(send), dataMap);
  auto result = co_await pending;
  co_return result;
}

QCoro::Task<bool> FileSystemService::deleteAskAiSession(QString fileId, QString sessionId) {
  logger().fine(QStringLiteral("🗑️ Deleting AI chat session for file: ") + fileId);
  Texts texts{QStringLiteral("✅ AI chat session deleted successfully"), QStringLiteral("⚠️ Failed to delete AI chat session: "),
              QStringLiteral("❌ Error deleting AI chat session")};
  Send send = [this, fileId, sessionId] {
    return api().deleteResource(QStringLiteral("/files/") + pathSegment(fileId) + QStringLiteral("/ask/") + pathSegment(sessionId));
  };
  auto pending = succeeds(std::move(texts), std::move(send));
  const bool result = co_await pending;
  co_return result;
}

QCoro::Task<std::optional<QJsonObject>> FileSystemService::getSharedContent(QString shareId) {
  // The id opens the recording to anyone who has it: the log shows only that one was given.
  logger().fine(QStringLiteral("📥 Fetching shared content for ID: ") + LogRedaction::kElided);
  // The public screen works signed out: a client of its own, never the bearer token.
  auto client = std::make_shared<ApiHttpClient>(Config::authBaseUrlV2(),
                                                QMap<QByteArray, QByteArray>{{"Content-Type", "application/json"}});
  Texts texts{QStringLiteral("✅ Shared content loaded successfully"), QStringLiteral("⚠️ Failed to fetch shared content: "),
              QStringLiteral("❌ Error fetching shared content")};
  // The closure shares ownership of the client instead of capturing this, and exchange holds the
  // closure until it finishes, so the client lives through the request. std::function needs a
  // copyable closure, which a unique_ptr capture would not allow.
  Send send = [client, shareId] {
    ApiRequest request;
    request.path = QStringLiteral("/files/shared/") + pathSegment(shareId);
    return client->fetch(std::move(request));
  };
  std::function<std::optional<QJsonObject>(const ApiResponse&)> read = [](const ApiResponse& response) {
    // Unlike dataMap, this does not step into "data": if the service sends that key, the caller
    // finds it in the result.
    return std::optional(bodyOf(response));
  };
  auto pending = exchange<QJsonObject>(std::move(texts), std::move(send), std::move(read));
  auto result = co_await pending;
  co_return result;
}

}  // namespace app
