#pragma once

#include "features/upload/CachedUpload.h"

#include <QCoroTask>
#include <QList>

namespace app {

class AnalyticsService;
class Preferences;

// Reads and removes the uploads kept under the "cached_uploads" preference.
// Never fails to the caller: a failure records "cache-error" and reads as
// an empty list or false. UI thread only.
class CacheUploadService {
 public:
  static constexpr const char* kPreferenceKey = "cached_uploads";

  CacheUploadService(AnalyticsService& analytics, Preferences& preferences);

  // The entries whose file exists now; one unreadable entry empties the list.
  QCoro::Task<QList<CachedUpload>> getCachedUploads();
  // Drops every entry of that path, then deletes the local copy.
  QCoro::Task<bool> removeCachedUpload(CachedUpload upload);

  // The content type a kept file is uploaded with, by its name's extension.
  static QString contentTypeFor(const QString& fileName);

 private:
  Preferences& preferences() const { return preferences_; }
  void reportFailure(const QString& action, const QString& error);

  AnalyticsService& analytics_;
  Preferences& preferences_;
};

}  // namespace app
