/*
 * Keeps the message also as UTF-8 bytes, which what() points into.
 */
#include "features/translation/TranslationException.h"

namespace app {

TranslationException::TranslationException(QString message)
    : message_(std::move(message)), what_(message_.toUtf8()) {}

}  // namespace app
