#pragma once

#include <QString>

namespace app {

// The load state that state holders keep for their requests.
enum class RequestStatus { idle, pending, succeeded, failed };

// "idle", "pending", "succeeded", "failed".
QString requestStatusName(RequestStatus status);
// The printed form: "RequestStatus." and the name.
QString toString(RequestStatus status);

}  // namespace app
