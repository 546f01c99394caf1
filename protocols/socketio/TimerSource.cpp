/*
 * Defines the virtual destructor, so implementations can be destroyed through TimerSource
 * pointers.
 */
#include "protocols/socketio/TimerSource.h"

namespace socketio {

TimerSource::~TimerSource() = default;

}  // namespace socketio
