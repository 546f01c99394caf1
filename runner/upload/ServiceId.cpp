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

}  // namespace runner
