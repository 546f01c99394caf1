#pragma once

#include "platform/media/AudioEncoderSettings.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace media {

// Several audio tracks in one M4A file (movie header first), each AAC with
// the same settings. Buffers of any rate and channel count are converted.
// A buffer is placed on its track at its time (counted from 0 on that
// track): a gap of more than 20 ms is filled with silence, and what overlaps
// audio already written is left out, so each track stays continuous.
// Thread: one thread at a time (a worker: encoding is heavy).
class MultiTrackAudioWriter {
 public:
  enum class Status { unknown, writing, completed, failed };

  MultiTrackAudioWriter(QString path, AudioEncoderSettings settings, int trackCount);
  ~MultiTrackAudioWriter();
  MultiTrackAudioWriter(const MultiTrackAudioWriter&) = delete;
  MultiTrackAudioWriter& operator=(const MultiTrackAudioWriter&) = delete;

  // Creates the file and opens the encoders; false: failed (see error()).
  bool start();
  Status status() const { return status_; }
  QString error() const { return error_; }

  // `timeNs`: where the first frame plays on the track.
  bool append(int track, std::int64_t timeNs, int sampleRate, int channels, std::span<const float> interleaved);
  // Drains the encoders and writes the file's index. Each track ends with its
  // last audio; a track that got none holds one frame of silence, so every
  // track keeps its place in the file.
  bool finish();

  // Seconds of audio written to the track so far.
  double trackDuration(int track) const;

 private:
  struct Impl;
  void fail(const QString& error);

  std::unique_ptr<Impl> impl_;
  Status status_ = Status::unknown;
  QString error_;
};

}  // namespace media
