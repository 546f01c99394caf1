/*
 * Builds error paths from the inside out: each enclosing level makes a new error with its own
 * segment in front.
 */
#include "services/models/JsonReadError.h"

namespace app {

JsonReadError::JsonReadError(QString path, QString reason)
    : path_(std::move(path)), reason_(std::move(reason)), what_(message().toUtf8()) {}

QString JsonReadError::message() const {
  return path_.isEmpty() ? reason_ : path_ + QStringLiteral(": ") + reason_;
}

JsonReadError JsonReadError::under(const QString& segment) const {
  if (path_.isEmpty()) return JsonReadError(segment, reason_);
  // An index joins without a dot: "folders" and "[2].name" give "folders[2].name".
  const bool index = path_.startsWith(QLatin1Char('['));
  return JsonReadError(segment + (index ? QString() : QStringLiteral(".")) + path_, reason_);
}

}  // namespace app
