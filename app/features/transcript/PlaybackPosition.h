#pragma once

#include <QMetaObject>

#include <chrono>
#include <functional>

class QObject;

namespace app {

class PositionNotifier;
class VideoController;

// The position source the transcript follows: the video controller while
// there is one (its reports count once it is initialised), else the
// position holder of an audio recording.
struct PlaybackPosition {
  using OnPosition = std::function<void(std::chrono::microseconds position)>;
  // An invalid connection when neither source is given.
  static QMetaObject::Connection follow(QObject* context, VideoController* video, PositionNotifier* notifier,
                                        OnPosition onPosition);
};

}  // namespace app
