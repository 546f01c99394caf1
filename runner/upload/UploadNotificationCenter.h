#pragma once

#include <QObject>
#include <QString>
#include <QVariantMap>

namespace runner {

// The in-process notifications of the upload engine and the chunk writers,
// the one path by which they reach the channels and panels. The names are
// the ones observers match on.
inline constexpr const char* kMacUploadProgressUpdated = "macUploadProgressUpdated";
inline constexpr const char* kMacUploadCompleted = "macUploadCompleted";
inline constexpr const char* kMacUploadFailed = "macUploadFailed";
inline constexpr const char* kMacRecordingEntryUpdate = "macRecordingEntryUpdate";

// Thread: lives on the main thread. post() may be called from any thread;
// observers always hear `posted` on the main thread, on a later turn, in the
// order the notifications were posted from each thread.
class UploadNotificationCenter : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;

  void post(const QString& name, const QVariantMap& userInfo);

 signals:
  void posted(const QString& name, const QVariantMap& userInfo);
};

}  // namespace runner
