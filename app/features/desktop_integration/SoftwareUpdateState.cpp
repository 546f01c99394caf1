/*
 * Spells an updater state exactly as its enumerator, one case for each, with no default branch.
 */
#include "features/desktop_integration/SoftwareUpdateState.h"

namespace app {

QString softwareUpdateStateName(SoftwareUpdateState state) {
  switch (state) {
    case SoftwareUpdateState::idle: return QStringLiteral("idle");
    case SoftwareUpdateState::checking: return QStringLiteral("checking");
    case SoftwareUpdateState::updateFound: return QStringLiteral("updateFound");
    case SoftwareUpdateState::upToDate: return QStringLiteral("upToDate");
    case SoftwareUpdateState::installing: return QStringLiteral("installing");
    case SoftwareUpdateState::error: return QStringLiteral("error");
  }
  // Reached only by a value outside the enumerators, such as a cast integer, which then reads as
  // idle.
  return QStringLiteral("idle");
}

}  // namespace app
