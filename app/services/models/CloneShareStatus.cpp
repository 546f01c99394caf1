/*
 * Gives each import outcome the text of its enumerator's name.
 */
#include "services/models/CloneShareStatus.h"

namespace app {

QString cloneShareStatusName(CloneShareStatus status) {
  switch (status) {
    case CloneShareStatus::success: return QStringLiteral("success");
    case CloneShareStatus::alreadyImported: return QStringLiteral("alreadyImported");
    case CloneShareStatus::invalidToken: return QStringLiteral("invalidToken");
    case CloneShareStatus::emailMismatch: return QStringLiteral("emailMismatch");
    case CloneShareStatus::notFound: return QStringLiteral("notFound");
    case CloneShareStatus::error: return QStringLiteral("error");
  }
  // A value outside the enumerators ends here and reads as an error, so callers always get a
  // non-empty name.
  return QStringLiteral("error");
}

}  // namespace app
