#pragma once

#include <QString>

namespace platform::updater {

// Orders release versions: dot-separated numbers compare as numbers (a
// missing part counts as 0, so "2.1" equals "2.1.0"); a pre-release suffix
// after "-" comes before the release itself ("2.0-beta" < "2.0") and
// suffixes compare as text. Negative, zero or positive, as a < b, a == b, a > b.
int compareVersions(const QString& a, const QString& b);

}  // namespace platform::updater
