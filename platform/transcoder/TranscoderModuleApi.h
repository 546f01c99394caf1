#pragma once

#include "platform/transcoder/TranscodeRequest.h"

#include <atomic>

namespace transcoder {

// The table libVantrelTranscoder.so hands to its loader; the version refuses
// a module of another build.
inline constexpr int kTranscoderModuleApiVersion = 1;

struct TranscoderModuleApi {
  int version;
  TranscodeResult (*transcode)(const TranscodeRequest& request, const std::atomic<bool>& cancel);
};

TranscodeResult runFfmpegTranscode(const TranscodeRequest& request, const std::atomic<bool>& cancel);

inline constexpr char kTranscoderModuleEntry[] = "vantrel_transcoder_module_api";
using TranscoderModuleEntry = const TranscoderModuleApi* (*)();

}  // namespace transcoder
