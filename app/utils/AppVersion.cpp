/*
 * Supplies the version compiled in through a macro, and prefers the one set on QCoreApplication
 * when that is not empty.
 */
#include "utils/AppVersion.h"

#ifndef VANTREL_VERSION
// Applies when the build defines none; the value must be a string literal for QStringLiteral.
#define VANTREL_VERSION "0.0.0"
#endif

#include <QCoreApplication>

namespace app {

QString AppVersion::build() { return QStringLiteral(VANTREL_VERSION); }

QString AppVersion::running() {
  const QString set = QCoreApplication::applicationVersion();
  return set.isEmpty() ? build() : set;
}

}  // namespace app
