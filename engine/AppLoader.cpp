#include "engine/AppLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace engine {

QString AppLoader::defaultLibraryPath() {
  const QString fromEnv = qEnvironmentVariable("VANTREL_APP_LIBRARY");
  if (!fromEnv.isEmpty()) return fromEnv;
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("libApp.so"));
}

AppMainFunction AppLoader::load(const QString& path, QString* error) {
  // Never unloaded: the app's code runs until the process ends.
  auto* library = new QLibrary(path);
  if (!library->load()) {
    if (error) *error = library->errorString();
    delete library;
    return nullptr;
  }
  auto entry = reinterpret_cast<AppMainFunction>(library->resolve(kAppEntrySymbol));
  if (!entry && error) *error = QStringLiteral("%1 has no %2").arg(path, QLatin1String(kAppEntrySymbol));
  return entry;
}

}  // namespace engine
