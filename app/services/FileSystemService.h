#pragma once

#include "services/models/FileListResult.h"
#include "services/models/Folder.h"
#include "services/models/GetFileResponse.h"
#include "services/models/SharedWithMeResponse.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace app {

class ApiClient;

// The client of the library routes. Holds no state; any number may exist.
// Success is status 200 only. Every operation but the thumbnail one catches
// its failures, logs them and gives null (or false).
class FileSystemService {
 public:
  // The page size of both listings.
  static constexpr int kPageSize = 25;

  // `apiClient` outlives every copy; a null one raises std::invalid_argument
  // here, so a holder built without its client fails at once.
  explicit FileSystemService(ApiClient* apiClient);

  QCoro::Task<std::optional<FileListResult>> fetchFiles(QString teamId, QString folderId, int page);
  QCoro::Task<std::optional<FileListResult>> assistantSearch(QString teamId, QString folderId, QString query);
  QCoro::Task<std::optional<SharedWithMeResponse>> fetchSharedWithMe();

  QCoro::Task<std::optional<QList<Folder>>> fetchFoldersByTeam(QString teamId);
  QCoro::Task<std::optional<QJsonObject>> createFolder(QString teamId, QString name);
  QCoro::Task<std::optional<QJsonObject>> renameFolder(QString folderId, QString newName);
  QCoro::Task<bool> deleteFolder(QString folderId);

  QCoro::Task<std::optional<GetFileResponse>> getFile(QString fileId);
  // The name the service stored.
  QCoro::Task<std::optional<QString>> updateFile(QString fileId, QString name);
  QCoro::Task<bool> updateVideoTitle(QString fileId, QString name);
  QCoro::Task<std::optional<QJsonObject>> moveFile(QString fileId, QString toFolderId, QString toTeamId);
  QCoro::Task<bool> deleteFile(QString fileId);
  // The share link on the web app.
  QCoro::Task<std::optional<QString>> shareFile(QString fileId);
  QCoro::Task<bool> updateSpeaker(QString fileId, QString speakerId, QString name);

  // The image URL. Raises an ApiException "Error fetching thumbnail: ..." on any failure.
  QCoro::Task<QString> getThumbnailByTimestamp(QString fileId, qint64 timestamp);

  QCoro::Task<bool> saveTemplateOutput(QString fileId, QString outputKey, QJsonObject output);
  QCoro::Task<bool> deleteTemplateOutput(QString fileId, QString outputKey);
  QCoro::Task<std::optional<QJsonObject>> askAiMultimodal(QString fileId, QJsonObject mediaAnalysisOptions,
                                                          QString promptText);
  QCoro::Task<bool> deleteAskAiSession(QString fileId, QString sessionId);

  // The public shared recording, without the bearer token: the whole answer body.
  QCoro::Task<std::optional<QJsonObject>> getSharedContent(QString shareId);

 private:
  ApiClient& api() const { return *apiClient_; }

  ApiClient* apiClient_;  // never null
};

}  // namespace app
