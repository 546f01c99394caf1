/*
 * Connects a position callback to whichever source is given, passing the controller's milliseconds
 * on as the microseconds the callback takes.
 */
#include "features/transcript/PlaybackPosition.h"

#include "features/player/PositionNotifier.h"
#include "features/player/VideoController.h"

namespace app {

QMetaObject::Connection PlaybackPosition::follow(QObject* context, VideoController* video, PositionNotifier* notifier,
                                                 OnPosition onPosition) {
  if (video) {
    // Qt ends this connection when either `context` or the controller is destroyed.
    return QObject::connect(video, &VideoController::changed, context, [video, onPosition] {
      if (video->value().initialized) onPosition(std::chrono::milliseconds(video->value().positionMs));
    });
  }
  if (notifier) return QObject::connect(notifier, &PositionNotifier::changed, context, onPosition);
  return {};
}

}  // namespace app
