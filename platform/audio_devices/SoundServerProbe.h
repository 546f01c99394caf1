#pragma once

#include <QCoroTask>
#include <QString>

#include <optional>

namespace platform::capture {
class PulseConnection;
}

namespace platform::audio_devices {

// Asks the sound server for its defaults on a thread of its own, so that a
// server that hangs costs the caller's thread nothing: a start asks this
// first and fails at once with the reason, instead of running into one
// bounded wait after another on the main thread. Nothing when the server
// answered; else why not, in words for the user. Resumes on the caller's
// thread. The connection must outlive the task.
QCoro::Task<std::optional<QString>> soundServerProblem(platform::capture::PulseConnection& connection);
// The same words for a later call of a start that the server did not answer.
QString soundServerFailure(QString reason);

}  // namespace platform::audio_devices
