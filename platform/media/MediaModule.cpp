/*
 * Forwards the media layer's factory and run functions to a function table in a shared library
 * that is loaded on first use. All of them go through one cached load result, so whichever is
 * called first pays for the loading. Without the table, the writer factories return objects that
 * refuse work, the resampler factory returns null, and the run functions return a result carrying
 * the load error.
 */
#include "platform/media/MediaModule.h"

#include "platform/ModuleLoading.h"
#include "platform/media/MediaModuleApi.h"

namespace media {
namespace {

using LoadedModule = platform::LoadedModule<MediaModuleApi>;

LoadedModule load() {
  platform::ModuleSpec spec{"libVantrelMedia.so", "VANTREL_MEDIA_LIBRARY", {}, kMediaModuleEntry,
                            kMediaModuleApiVersion, QStringLiteral("media module")};
#ifdef VANTREL_MEDIA_BUILD_PATH
  spec.builtPath = QStringLiteral(VANTREL_MEDIA_BUILD_PATH);
#endif
  return platform::loadModule<MediaModuleApi>(spec);
}

const LoadedModule& module() {
  // A function-local static is initialized once even when threads race to it; the others wait for
  // the load to end. A failed load is cached too, so it is not tried again while the process runs.
  static const LoadedModule loaded = load();
  return loaded;
}

// What a writer turns into when there is no module: it refuses everything
// and says why.
class UnavailableMediaWriter final : public MediaWriter {
 public:
  // The reason is recorded at construction, so it is already there when a caller sees start()
  // return false and asks why.
  explicit UnavailableMediaWriter(const QString& reason) { fail(reason); }
  std::optional<int> addFileOutput(const QString&, bool, QString* error) override { return refuse(error); }
  std::optional<int> addSegmentOutput(double, SegmentHandler, QString* error) override { return refuse(error); }
  bool start() override { return false; }
  std::optional<QString> outputError(int) const override { return error(); }
  bool appendVideo(const BgraImage&, std::int64_t) override { return false; }
  bool appendVideo(const Yuv420Image&, std::int64_t) override { return false; }
  bool appendAudio(std::int64_t, std::span<const float>) override { return false; }
  bool finish(std::optional<std::int64_t>) override { return false; }

 private:
  std::optional<int> refuse(QString* error) const {
    // The parameter hides the inherited error(), hence the explicit this. A caller may pass null
    // when it does not want the text.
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
  // On success the caller's string is left untouched, so the return value is what tells the
  // outcome.
  if (!loaded.api && error) *error = loaded.error;
  return loaded.api != nullptr;
}

std::unique_ptr<MediaWriter> MediaWriter::create(Config config) {
  const LoadedModule& loaded = module();
  // The caller gets an object even when loading failed, and learns of it from start() or from
  // adding an output, not from a null pointer.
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
    // The mixdown never began, so trackCount stays 0 and skippedTracks stays empty; only the error
    // tells this apart from a file without audio tracks.
    result.error = loaded.error;
    return result;
  }
  return loaded.api->runAudioTrackMixdown(inputPath, outputPath, options);
}

Mp4Remux::Result Mp4Remux::run(const QString& inputPath, const QString& outputPath, const std::atomic<bool>* cancel) {
  const LoadedModule& loaded = module();
  if (!loaded.api) {
    Result result;
    // Only the error is filled in; the other fields keep the defaults of Result.
    result.error = loaded.error;
    return result;
  }
  return loaded.api->runMp4Remux(inputPath, outputPath, cancel);
}

}  // namespace media
