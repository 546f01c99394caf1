#include "platform/transcoder/Transcoder.h"

#include "platform/transcoder/TranscoderModuleApi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

namespace transcoder {
namespace {

constexpr char kModuleFile[] = "libVantrelTranscoder.so";

struct LoadedModule {
  const TranscoderModuleApi* api = nullptr;
  QString error;
};

QStringList candidatePaths() {
  const QString fromEnv = qEnvironmentVariable("VANTREL_TRANSCODER_LIBRARY");
  if (!fromEnv.isEmpty()) return {fromEnv};
  QStringList paths;
  const QFileInfo program(QStringLiteral("/proc/self/exe"));
  if (const QString target = program.symLinkTarget(); !target.isEmpty()) {
    paths << QFileInfo(target).dir().filePath(QLatin1String(kModuleFile));
  }
#ifdef VANTREL_TRANSCODER_BUILD_PATH
  const QString built = QStringLiteral(VANTREL_TRANSCODER_BUILD_PATH);
  if (!paths.contains(built)) paths << built;
#endif
  return paths;
}

LoadedModule load() {
  LoadedModule loaded;
  QStringList tried;
  for (const QString& path : candidatePaths()) {
    if (!QFileInfo::exists(path)) {
      tried << path;
      continue;
    }
    // Never unloaded: a conversion may still run on a worker at exit.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      loaded.error = QStringLiteral("cannot load the transcoder: %1").arg(QString::fromLocal8Bit(dlerror()));
      return loaded;
    }
    auto entry = reinterpret_cast<TranscoderModuleEntry>(dlsym(handle, kTranscoderModuleEntry));
    const TranscoderModuleApi* api = entry ? entry() : nullptr;
    if (!api || api->version != kTranscoderModuleApiVersion) {
      loaded.error = QStringLiteral("%1 is not a transcoder of this build").arg(path);
      return loaded;
    }
    loaded.api = api;
    return loaded;
  }
  loaded.error = QStringLiteral("transcoder not found (looked for %1)").arg(tried.join(QStringLiteral(", ")));
  return loaded;
}

const LoadedModule& module() {
  static const LoadedModule loaded = load();
  return loaded;
}

}  // namespace

bool loadTranscoderModule(QString* error) {
  const LoadedModule& m = module();
  if (!m.api && error) *error = m.error;
  return m.api != nullptr;
}

TranscodeResult transcode(const TranscodeRequest& request, const std::atomic<bool>& cancel) {
  const LoadedModule& m = module();
  if (!m.api) return TranscodeResult{false, m.error};
  return m.api->transcode(request, cancel);
}

}  // namespace transcoder
