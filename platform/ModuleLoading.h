#pragma once

// Opens one of the program's own plug-in modules (the media writer, the
// transcoder) on first use: the path named by an environment variable, else
// the file beside the program, else the build tree's copy; then its entry
// table, whose version must be this build's. Modules are never unloaded:
// what they made may live until the process ends.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>

#include <dlfcn.h>

namespace platform {

struct ModuleSpec {
  const char* fileName;       // e.g. "libVantrelMedia.so"
  const char* environment;    // variable that names the path instead
  QString builtPath;          // the build tree's copy; empty when unknown
  const char* entrySymbol;    // the function that hands out the table
  int version;                // the table's version of this build
  QString kind;               // "media module", in the error texts
};

template <typename Api>
struct LoadedModule {
  const Api* api = nullptr;
  QString error;
};

inline QStringList modulePaths(const ModuleSpec& spec) {
  const QString fromEnv = qEnvironmentVariable(spec.environment);
  if (!fromEnv.isEmpty()) return {fromEnv};
  QStringList paths;
  const QFileInfo program(QStringLiteral("/proc/self/exe"));
  if (const QString target = program.symLinkTarget(); !target.isEmpty()) {
    paths << QFileInfo(target).dir().filePath(QLatin1String(spec.fileName));
  }
  if (!spec.builtPath.isEmpty() && !paths.contains(spec.builtPath)) paths << spec.builtPath;
  return paths;
}

template <typename Api>
LoadedModule<Api> loadModule(const ModuleSpec& spec) {
  using Entry = const Api* (*)();
  LoadedModule<Api> loaded;
  QStringList tried;
  for (const QString& path : modulePaths(spec)) {
    if (!QFileInfo::exists(path)) {
      tried << path;
      continue;
    }
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      loaded.error = QStringLiteral("cannot load the %1: %2").arg(spec.kind, QString::fromLocal8Bit(dlerror()));
      return loaded;
    }
    auto entry = reinterpret_cast<Entry>(dlsym(handle, spec.entrySymbol));
    const Api* api = entry ? entry() : nullptr;
    if (!api || api->version != spec.version) {
      loaded.error = QStringLiteral("%1 is not a %2 of this build").arg(path, spec.kind);
      return loaded;
    }
    loaded.api = api;
    return loaded;
  }
  loaded.error = QStringLiteral("%1 not found (looked for %2)").arg(spec.kind, tried.join(QStringLiteral(", ")));
  return loaded;
}

}  // namespace platform
