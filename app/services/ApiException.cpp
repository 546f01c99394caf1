/*
 * Stores the message both as text and as UTF-8 bytes, so what() can return a pointer that lives as
 * long as the exception.
 */
#include "services/ApiException.h"

namespace app {

ApiException::ApiException(QString message, std::optional<int> statusCode)
    : message_(std::move(message)), statusCode_(statusCode), what_(message_.toUtf8()) {}

}  // namespace app
