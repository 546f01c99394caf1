#pragma once

#include "platform/media/AudioEncoderSettings.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace media {

// Several audio tracks in one M4A file, each AAC with the same settings. The
// file is fragmented, a fragment a second written out as it is cut: one its
// writer never finished (a kill) keeps every whole fragment, to be recovered. Buffers of any rate and channel count are converted.
// A buffer is placed on its track at its time (counted from 0 on that
// track): a gap of more than 20 ms is filled with silence, and what overlaps
// audio already written is left out, so each track stays continuous.
// Thread: one thread at a time (a worker: encoding is heavy).
class MultiTrackAudioWriter {
 public:
  enum class Status { unknown, writing, completed, failed };

  // A writer of the media module, loaded on first use (MediaModule.h);
  // without the module it fails its start() with the reason.
  static std::unique_ptr<MultiTrackAudioWriter> create(QString path, AudioEncoderSettings settings, int trackCount);
  virtual ~MultiTrackAudioWriter() = default;
  MultiTrackAudioWriter(const MultiTrackAudioWriter&) = delete;
  MultiTrackAudioWriter& operator=(const MultiTrackAudioWriter&) = delete;

  // Creates the file and opens the encoders; false: failed (see error()).
  virtual bool start() = 0;
  Status status() const { return status_; }
  QString error() const { return error_; }

  // `timeNs`: where the first frame plays on the track.
  virtual bool append(int track, std::int64_t timeNs, int sampleRate, int channels, std::span<const float> interleaved) = 0;
  // Drains the encoders and writes the file's index. Each track ends with its
  // last audio; a track that got none holds one frame of silence, so every
  // track keeps its place in the file.
  virtual bool finish() = 0;

  // Seconds of audio written to the track so far.
  virtual double trackDuration(int track) const = 0;

 protected:
  MultiTrackAudioWriter() = default;
  void fail(const QString& error) {
    status_ = Status::failed;
    error_ = error;
  }

  Status status_ = Status::unknown;
  QString error_;
};

}  // namespace media
