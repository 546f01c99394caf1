#include "engine/AppLoader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibrary>
#include <QThread>

#include <dlfcn.h>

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

std::unique_ptr<QThread> AppLoader::preload(const QString& path) {
  // The flags QLibrary loads with, so that its load finds this one. Never
  // closed, like the load itself.
  std::unique_ptr<QThread> thread(
      QThread::create([file = QFile::encodeName(path)] { dlopen(file.constData(), RTLD_LAZY | RTLD_LOCAL); }));
  thread->setObjectName(QStringLiteral("app library"));
  thread->start();
  return thread;
}

}  // namespace engine
