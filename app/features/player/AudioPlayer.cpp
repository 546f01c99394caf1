/*
 * Gives each processing state its lower-case name; without a default case compilers can warn about
 * an unhandled state, and a value outside the enum yields a null string.
 */
#include "features/player/AudioPlayer.h"

namespace app {

QString AudioPlayer::stateName(ProcessingState state) {
  switch (state) {
    case ProcessingState::idle: return QStringLiteral("idle");
    case ProcessingState::loading: return QStringLiteral("loading");
    case ProcessingState::buffering: return QStringLiteral("buffering");
    case ProcessingState::ready: return QStringLiteral("ready");
    case ProcessingState::completed: return QStringLiteral("completed");
  }
  return {};
}

}  // namespace app
