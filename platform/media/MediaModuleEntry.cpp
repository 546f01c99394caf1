// The entry point of libVantrelMedia.so; everything else in it is hidden.
#include "platform/media/MediaModuleApi.h"

extern "C" __attribute__((visibility("default"))) const media::MediaModuleApi* vantrel_media_module_api() {
  static const media::MediaModuleApi api{
      media::kMediaModuleApiVersion,
      &media::createFfmpegMediaWriter,
      &media::createFfmpegMultiTrackAudioWriter,
      &media::createFfmpegAudioResampler,
      &media::runFfmpegAudioTrackMixdown,
      &media::runFfmpegMp4Remux,
  };
  return &api;
}
