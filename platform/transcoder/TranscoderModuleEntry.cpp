// The entry point of libVantrelTranscoder.so; everything else in it is hidden.
#include "platform/transcoder/TranscoderModuleApi.h"

extern "C" __attribute__((visibility("default"))) const transcoder::TranscoderModuleApi*
vantrel_transcoder_module_api() {
  static const transcoder::TranscoderModuleApi api{transcoder::kTranscoderModuleApiVersion,
                                                   &transcoder::runFfmpegTranscode};
  return &api;
}
