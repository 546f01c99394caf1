#pragma once

#include "services/models/IsoDateTime.h"
#include "services/models/PendingItemState.h"
#include "services/models/PendingItemType.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <optional>

namespace app {

// A library entry without a file record yet: a recording running or being
// uploaded, or an upload or link import on its way.
struct PendingItem {
  QString id;  // temporary until the service assigns the file id
  PendingItemType type = PendingItemType::fileUpload;
  QString displayName;
  QString teamId;
  QString folderId;
  IsoDateTime createdAt = IsoDateTime::now();
  PendingItemState state = PendingItemState::preparing;
  std::optional<double> progress;  // 0 to 1
  std::optional<QString> errorMessage;
  std::optional<QString> localBackupPath;
  std::optional<QString> segmentBackupId;
  qint64 retryCount = 0;
  std::optional<std::chrono::microseconds> recordingDuration;  // whole milliseconds in JSON
  std::optional<QString> sourceUrl;
  std::optional<QString> originalFilePath;
  std::optional<QString> contentType;
  std::optional<qint64> fileSize;
  // Rebuilt from the runner's backup after the app ended during the
  // recording; in JSON only when true.
  bool recovered = false;

  static PendingItem fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
  // The preference the stored items are kept under.
  static constexpr const char* kPreferenceKey = "pending_items";
  // The form kept in the "pending_items" preference.
  QByteArray toJsonString() const;

  // The values copyWith may change; an absent one keeps the old value.
  struct Changes {
    std::optional<QString> errorMessage;
    std::optional<QString> id;
    std::optional<QString> localBackupPath;
    std::optional<double> progress;
    std::optional<std::chrono::microseconds> recordingDuration;
    std::optional<qint64> retryCount;
    std::optional<QString> segmentBackupId;
    std::optional<PendingItemState> state;
    std::optional<bool> recovered;
  };
  PendingItem copyWith(const Changes& changes) const;

  // The row's status line; a recovered recording says so first.
  QString statusMessage() const;
  QString toString() const;

  // One item per id, whatever its state.
  friend bool operator==(const PendingItem& a, const PendingItem& b) { return a.id == b.id; }
};

}  // namespace app
