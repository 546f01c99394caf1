#pragma once

#include <QMetaObject>

#include <functional>

class QObject;

namespace app {

class AppState;

// The start condition of the meeting and calendar holders: the signed-in
// user's initial data has loaded.
class InitialDataReady {
 public:
  // Runs `start` at once when the load has already succeeded, else at the
  // first change of `appState` that finds it so, and only then. The
  // connection returned (none when `start` ran at once) stops the wait.
  static QMetaObject::Connection whenLoaded(AppState& appState, QObject* context, std::function<void()> start);
};

}  // namespace app
