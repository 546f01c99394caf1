#pragma once

#include "platform/media/AudioResampler.h"
#include "platform/media/AudioTrackMixdown.h"
#include "platform/media/MediaWriter.h"
#include "platform/media/Mp4Remux.h"
#include "platform/media/MultiTrackAudioWriter.h"

namespace media {

// The table the media module hands to the program that loads it. Both sides
// are built from one tree; the version refuses a module left over from an
// older build instead of calling it with another layout.
inline constexpr int kMediaModuleApiVersion = 4;

struct MediaModuleApi {
  int version;
  std::unique_ptr<MediaWriter> (*createMediaWriter)(MediaWriter::Config config);
  std::unique_ptr<MultiTrackAudioWriter> (*createMultiTrackAudioWriter)(QString path, AudioEncoderSettings settings,
                                                                       int trackCount);
  std::unique_ptr<AudioResampler> (*createAudioResampler)(int inRate, int inChannels, int outRate, int outChannels,
                                                          AudioResampler::Output output);
  AudioTrackMixdown::Result (*runAudioTrackMixdown)(const QString& inputPath, const QString& outputPath,
                                                    const AudioTrackMixdown::Options& options);
  Mp4Remux::Result (*runMp4Remux)(const QString& inputPath, const QString& outputPath, const std::atomic<bool>* cancel);
};

// The module's implementations, on FFmpeg.
std::unique_ptr<MediaWriter> createFfmpegMediaWriter(MediaWriter::Config config);
std::unique_ptr<MultiTrackAudioWriter> createFfmpegMultiTrackAudioWriter(QString path, AudioEncoderSettings settings,
                                                                         int trackCount);
std::unique_ptr<AudioResampler> createFfmpegAudioResampler(int inRate, int inChannels, int outRate, int outChannels,
                                                           AudioResampler::Output output);
AudioTrackMixdown::Result runFfmpegAudioTrackMixdown(const QString& inputPath, const QString& outputPath,
                                                     const AudioTrackMixdown::Options& options);
Mp4Remux::Result runFfmpegMp4Remux(const QString& inputPath, const QString& outputPath, const std::atomic<bool>* cancel);

// The module's one exported symbol: returns its table.
inline constexpr char kMediaModuleEntry[] = "vantrel_media_module_api";
using MediaModuleEntry = const MediaModuleApi* (*)();

}  // namespace media
