/*
 * Loads the multimedia library at most once per process and hands out its function table, or the
 * reason it is missing; the preload on a pool thread and a first call elsewhere share one result.
 */
#include "services/MultimediaModule.h"

#include "platform/ModuleLoading.h"

#include <QThreadPool>

namespace app {
namespace {

using LoadedModule = platform::LoadedModule<MultimediaModuleApi>;

// Concurrent first callers wait on the static's initialisation, and an outcome without an api is
// kept too.
const LoadedModule& module() {
  static const LoadedModule loaded = [] {
    platform::ModuleSpec spec{"libVantrelMultimedia.so", "VANTREL_MULTIMEDIA_LIBRARY", {}, kMultimediaModuleEntry,
                              kMultimediaModuleApiVersion, QStringLiteral("multimedia library")};
#ifdef VANTREL_MULTIMEDIA_BUILD_PATH
    spec.builtPath = QStringLiteral(VANTREL_MULTIMEDIA_BUILD_PATH);
#endif
    return platform::loadModule<MultimediaModuleApi>(spec);
  }();
  return loaded;
}

}  // namespace

const MultimediaModuleApi* multimediaModule(QString* error) {
  const LoadedModule& loaded = module();
  if (!loaded.api && error) *error = loaded.error;
  return loaded.api;
}

void preloadMultimediaModule() {
  QThreadPool::globalInstance()->start([] { module(); });
}

}  // namespace app
