#pragma once

#include <QString>

#include <exception>

namespace app {

// The text of a caught failure for a log line: what() of a standard
// exception, else "unknown failure".
QString describeFailure(const std::exception_ptr& failure);

}  // namespace app
