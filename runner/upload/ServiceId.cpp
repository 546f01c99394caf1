#include "runner/upload/ServiceId.h"

#include <algorithm>

namespace runner {

bool isServiceId(const QString& id) {
  if (id.isEmpty() || id.size() > kMaxServiceIdLength) return false;
  return std::all_of(id.cbegin(), id.cend(), [](QChar c) {
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '_';
  });
}

bool isUploadId(const QString& id) {
  if (id.isEmpty() || id.size() > kMaxUploadIdLength) return false;
  if (id == QLatin1String(".") || id == QLatin1String("..")) return false;
  // No control character, which a log line or a header would carry on.
  return std::all_of(id.cbegin(), id.cend(), [](QChar c) { return c.isPrint(); });
}

}  // namespace runner
