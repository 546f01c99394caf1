#include "platform/updater/UpdateVersion.h"

#include <QStringList>

namespace platform::updater {

int compareVersions(const QString& a, const QString& b) {
  const auto split = [](const QString& v) {
    const qsizetype dash = v.indexOf(u'-');
    return std::pair{(dash < 0 ? v : v.left(dash)).split(u'.'), dash < 0 ? QString() : v.mid(dash + 1)};
  };
  const auto [aParts, aSuffix] = split(a.trimmed());
  const auto [bParts, bSuffix] = split(b.trimmed());
  for (qsizetype i = 0; i < std::max(aParts.size(), bParts.size()); ++i) {
    const qlonglong x = i < aParts.size() ? aParts[i].toLongLong() : 0;
    const qlonglong y = i < bParts.size() ? bParts[i].toLongLong() : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  if (aSuffix.isEmpty() != bSuffix.isEmpty()) return aSuffix.isEmpty() ? 1 : -1;
  return aSuffix.compare(bSuffix);
}

}  // namespace platform::updater
