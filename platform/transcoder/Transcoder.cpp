/*
 * Passes conversions on to the transcoder module, which the first call of either public function
 * loads. The outcome, a table or an error text, is kept for the life of the process, so a failed
 * load is not tried again.
 */
#include "platform/transcoder/Transcoder.h"

#include "platform/ModuleLoading.h"
#include "platform/transcoder/TranscoderModuleApi.h"

namespace transcoder {
namespace {

using LoadedModule = platform::LoadedModule<TranscoderModuleApi>;

LoadedModule load() {
  platform::ModuleSpec spec{"libVantrelTranscoder.so", "VANTREL_TRANSCODER_LIBRARY", {}, kTranscoderModuleEntry,
                            kTranscoderModuleApiVersion, QStringLiteral("transcoder")};
#ifdef VANTREL_TRANSCODER_BUILD_PATH
  spec.builtPath = QStringLiteral(VANTREL_TRANSCODER_BUILD_PATH);
#endif
  return platform::loadModule<TranscoderModuleApi>(spec);
}

const LoadedModule& module() {
  // Threads that make the first call together wait here while one of them loads.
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
