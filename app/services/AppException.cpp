/*
 * Converts the message to UTF-8 once, since what() hands out a pointer into that copy.
 */
#include "services/AppException.h"

namespace app {

AppException::AppException(QString message) : message_(std::move(message)), what_(message_.toUtf8()) {}

}  // namespace app
