/*
 * Runs a start function as soon as AppState reports a succeeded load, either directly or from a
 * change signal.
 */
#include "features/meetings/InitialDataReady.h"

#include "features/session/AppState.h"

#include <memory>

namespace app {

QMetaObject::Connection InitialDataReady::whenLoaded(AppState& appState, QObject* context,
                                                     std::function<void()> start) {
  if (appState.status() == RequestStatus::succeeded) {
    start();
    return {};
  }
  // The lambda has to disconnect itself, but its connection exists only after connect returns; the
  // shared handle is filled in then.
  auto connection = std::make_shared<QMetaObject::Connection>();
  *connection = QObject::connect(&appState, &AppState::changed, context, [&appState, connection, start] {
    if (appState.status() != RequestStatus::succeeded) return;
    // Disconnected before the start, so a change emitted by start cannot run it again.
    QObject::disconnect(*connection);
    start();
  });
  return *connection;
}

}  // namespace app
