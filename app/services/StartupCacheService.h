#pragma once

#include "services/CachedFileListState.h"
#include "services/models/File.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <chrono>
#include <optional>

namespace app {

// Lets a restarted app show the user's data before the service answers: the
// last "/init" data (with the id of its user) and each team's first Recents
// page, as JSON text in the preferences. No state of its own; never raises.
class StartupCacheService {
 public:
  static constexpr std::chrono::seconds kInitialDataMaxAge{7 * 24 * 60 * 60};
  static constexpr std::chrono::seconds kRecentFilesMaxAge{15 * 60};

  static QCoro::Task<> saveInitialData(QJsonObject data, std::optional<QString> userId);
  static QCoro::Task<std::optional<QJsonObject>> getInitialData(std::optional<QString> userId);

  static QCoro::Task<> saveRecentFiles(QString teamId, QList<File> files, qint64 currentPage, bool hasMore,
                                       qint64 totalCount);
  // Fresh entries only.
  static QCoro::Task<std::optional<CachedFileListState>> getRecentFiles(QString teamId);
  static QCoro::Task<std::optional<CachedFileListState>> getRecentFilesIgnoreTTL(QString teamId);

  static QCoro::Task<> clearAll();
  static QCoro::Task<> clearInitialData();
  static QCoro::Task<> clearRecentFiles();
};

}  // namespace app
