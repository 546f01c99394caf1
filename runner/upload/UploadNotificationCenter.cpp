#include "runner/upload/UploadNotificationCenter.h"

namespace runner {

void UploadNotificationCenter::post(const QString& name, const QVariantMap& userInfo) {
  // Always queued, even from the main thread: an observer never runs inside
  // the poster's own call stack, and order stays the order of posting.
  QMetaObject::invokeMethod(
      this, [this, name, userInfo] { emit posted(name, userInfo); }, Qt::QueuedConnection);
}

}  // namespace runner
