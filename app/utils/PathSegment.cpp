/*
 * Percent-encodes one value, so "a/b" becomes "a%2Fb", and throws for the three values that
 * encoding would leave unchanged.
 */
#include "utils/PathSegment.h"

#include <QUrl>

#include <stdexcept>

namespace app {

QString pathSegment(const QString& value) {
  if (value.isEmpty() || value == QLatin1String(".") || value == QLatin1String("..")) {
    throw std::invalid_argument("Invalid path segment: \"" + value.toStdString() + "\"");
  }
  return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

}  // namespace app
