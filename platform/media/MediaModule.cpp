#include "platform/media/MediaModule.h"

#include "platform/media/MediaModuleApi.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

namespace media {
namespace {

constexpr char kModuleFile[] = "libVantrelMedia.so";

struct LoadedModule {
  const MediaModuleApi* api = nullptr;
  QString error;
};

QStringList candidatePaths() {
  const QString fromEnv = qEnvironmentVariable("VANTREL_MEDIA_LIBRARY");
  if (!fromEnv.isEmpty()) return {fromEnv};
  QStringList paths;
  const QFileInfo program(QStringLiteral("/proc/self/exe"));
  if (const QString target = program.symLinkTarget(); !target.isEmpty()) {
    paths << QFileInfo(target).dir().filePath(QLatin1String(kModuleFile));
  }
#ifdef VANTREL_MEDIA_BUILD_PATH
  const QString built = QStringLiteral(VANTREL_MEDIA_BUILD_PATH);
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
    // Never unloaded: writers made by it may live until the process ends.
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      loaded.error = QStringLiteral("cannot load the media module: %1").arg(QString::fromLocal8Bit(dlerror()));
      return loaded;
    }
    auto entry = reinterpret_cast<MediaModuleEntry>(dlsym(handle, kMediaModuleEntry));
    const MediaModuleApi* api = entry ? entry() : nullptr;
    if (!api || api->version != kMediaModuleApiVersion) {
      loaded.error = QStringLiteral("%1 is not a media module of this build").arg(path);
      return loaded;
    }
    loaded.api = api;
    return loaded;
  }
  loaded.error = QStringLiteral("media module not found (looked for %1)").arg(tried.join(QStringLiteral(", ")));
  return loaded;
}

const LoadedModule& module() {
  static const LoadedModule loaded = load();
  return loaded;
}

// What a writer turns into when there is no module: it refuses everything
// and says why.
class UnavailableMediaWriter final : public MediaWriter {
 public:
  explicit UnavailableMediaWriter(const QString& reason) { fail(reason); }
  std::optional<int> addFileOutput(const QString&, bool, QString* error) override { return refuse(error); }
  std::optional<int> addSegmentOutput(double, SegmentHandler, QString* error) override { return refuse(error); }
  bool start() override { return false; }
  std::optional<QString> outputError(int) const override { return error(); }
  bool appendVideo(const BgraImage&, std::int64_t) override { return false; }
  bool appendAudio(std::int64_t, std::span<const float>) override { return false; }
  bool finish(std::optional<std::int64_t>) override { return false; }

 private:
  std::optional<int> refuse(QString* error) const {
    if (error) *error = this->error();
    return std::nullopt;
  }
};

class UnavailableMultiTrackAudioWriter final : public MultiTrackAudioWriter {
 public:
  explicit UnavailableMultiTrackAudioWriter(const QString& reason) { fail(reason); }
  bool start() override { return false; }
  bool append(int, std::int64_t, int, int, std::span<const float>) override { return false; }
  bool finish() override { return false; }
  double trackDuration(int) const override { return 0.0; }
};

}  // namespace

bool loadMediaModule(QString* error) {
  const LoadedModule& loaded = module();
  if (!loaded.api && error) *error = loaded.error;
  return loaded.api != nullptr;
}

std::unique_ptr<MediaWriter> MediaWriter::create(Config config) {
  const LoadedModule& loaded = module();
  if (!loaded.api) return std::make_unique<UnavailableMediaWriter>(loaded.error);
  return loaded.api->createMediaWriter(std::move(config));
}

std::unique_ptr<MultiTrackAudioWriter> MultiTrackAudioWriter::create(QString path, AudioEncoderSettings settings,
                                                                     int trackCount) {
  const LoadedModule& loaded = module();
  if (!loaded.api) return std::make_unique<UnavailableMultiTrackAudioWriter>(loaded.error);
  return loaded.api->createMultiTrackAudioWriter(std::move(path), settings, trackCount);
}

std::unique_ptr<AudioResampler> AudioResampler::create(int inRate, int inChannels, int outRate, int outChannels,
                                                       Output output) {
  const LoadedModule& loaded = module();
  if (!loaded.api) return nullptr;
  return loaded.api->createAudioResampler(inRate, inChannels, outRate, outChannels, output);
}

AudioTrackMixdown::Result AudioTrackMixdown::run(const QString& inputPath, const QString& outputPath,
                                                 const Options& options) {
  const LoadedModule& loaded = module();
  if (!loaded.api) {
    Result result;
    result.status = Status::failed;
    result.error = loaded.error;
    return result;
  }
  return loaded.api->runAudioTrackMixdown(inputPath, outputPath, options);
}

}  // namespace media
