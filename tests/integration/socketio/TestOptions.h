#pragma once

#include "protocols/socketio/ClientOptions.h"

#include <QString>

// The settings of the app's update connection (5 attempts, 5 s growing to
// 10 s, 20 s time-out), on the given timers and with a draw of 0.5, which
// takes the jitter out so that delays can be compared exactly.
socketio::ClientOptions appLikeOptions(std::shared_ptr<socketio::TimerSource> timers, const QString& token);
