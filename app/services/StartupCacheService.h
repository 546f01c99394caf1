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

class Preferences;

// Lets a restarted app show the user's data before the service answers: the
// last "/init" data (with the id of its user) and each team's first Recents
// page, as JSON text in the preferences it is given (which outlive it). No
// state of its own: two over one store see the same entries; never raises.
class StartupCacheService {
 public:
  static constexpr std::chrono::seconds kInitialDataMaxAge{7 * 24 * 60 * 60};
  static constexpr std::chrono::seconds kRecentFilesMaxAge{15 * 60};

  explicit StartupCacheService(Preferences& preferences) : preferences_(preferences) {}

  QCoro::Task<> saveInitialData(QJsonObject data, std::optional<QString> userId);
  QCoro::Task<std::optional<QJsonObject>> getInitialData(std::optional<QString> userId);

  QCoro::Task<> saveRecentFiles(QString teamId, QList<File> files, qint64 currentPage, bool hasMore,
                                qint64 totalCount);
  // Fresh entries only.
  QCoro::Task<std::optional<CachedFileListState>> getRecentFiles(QString teamId);
  QCoro::Task<std::optional<CachedFileListState>> getRecentFilesIgnoreTTL(QString teamId);

  QCoro::Task<> clearAll();
  QCoro::Task<> clearInitialData();
  QCoro::Task<> clearRecentFiles();

 private:
  // Raise when the store refuses.
  void write(const QString& key, const QString& value);
  void remove(const QString& key);
  std::optional<CachedFileListState> readRecentFiles(const QString& teamId) const;

  Preferences& preferences_;
};

}  // namespace app
