#pragma once

#include "platform/media/AudioEncoderSettings.h"
#include "platform/media/BgraImage.h"
#include "platform/media/BgraToYuv420.h"
#include "platform/media/MediaSegment.h"
#include "platform/media/VideoEncoderSettings.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

namespace media {

// The runner's asset writer: one H.264 and/or one AAC encoder, whose packets
// go to every output (MP4 files and fragmented-MP4 segment streams) as shared
// references, so two outputs with the same settings cost one encode.
//
// Packets leave in decode order across the streams, so each waits until
// every stream has one; a stream silent for more than a few seconds no
// longer holds the others back.
//
// Outputs are added before start(). An output that fails later is dropped
// with its error and the others go on; the writer fails only when its
// encoders fail or no output is left.
//
// Thread: one thread at a time, and a worker of its owner (encoding is heavy).
// Segment handlers run on that thread, inside appendVideo/appendAudio/finish.
class MediaWriter {
 public:
  enum class Status { unknown, writing, completed, failed };
  using SegmentHandler = std::function<void(MediaSegment segment)>;

  struct Config {
    std::optional<VideoEncoderSettings> video;
    std::optional<AudioEncoderSettings> audio;
  };

  // A writer of the media module, loaded on first use (MediaModule.h);
  // without the module it fails its start() with the reason.
  static std::unique_ptr<MediaWriter> create(Config config);
  virtual ~MediaWriter() = default;
  MediaWriter(const MediaWriter&) = delete;
  MediaWriter& operator=(const MediaWriter&) = delete;

  // An MP4 file, created or truncated now; optimised for network use puts
  // the movie header first. Returns the output's id, or none with `error`.
  virtual std::optional<int> addFileOutput(const QString& path, bool optimizeForNetworkUse, QString* error) = 0;
  // A fragmented stream cut into segments of about `segmentIntervalSeconds`
  // (each starts at a video key frame).
  virtual std::optional<int> addSegmentOutput(double segmentIntervalSeconds, SegmentHandler handler, QString* error) = 0;

  // Opens the encoders and writes every output's header; false: failed.
  virtual bool start() = 0;
  Status status() const { return status_; }
  QString error() const { return error_; }
  // Why this output stopped, if it did.
  virtual std::optional<QString> outputError(int output) const = 0;

  // A picture at `timeUs` on the output timeline (scaled when its size
  // differs from the settings).
  virtual bool appendVideo(const BgraImage& image, std::int64_t timeUs) = 0;
  virtual bool appendVideo(const Yuv420Image& image, std::int64_t timeUs) = 0;
  // Interleaved samples at the audio settings' rate and channels, starting at
  // sample `startFrame` of the output; consecutive calls continue each other.
  virtual bool appendAudio(std::int64_t startFrame, std::span<const float> interleaved) = 0;

  // Ends the timeline at `endTimeUs` (audio from there on is left out; none:
  // nothing is cut), drains the encoders and finishes every output. A segment
  // output hands over its last segment before this returns.
  virtual bool finish(std::optional<std::int64_t> endTimeUs) = 0;

 protected:
  MediaWriter() = default;
  void fail(const QString& error) {
    status_ = Status::failed;
    error_ = error;
  }

  Status status_ = Status::unknown;
  QString error_;
};

}  // namespace media
