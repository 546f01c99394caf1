#pragma once

#include "platform/media/AudioEncoderSettings.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace media {

// Mixes every audio track of a media file into the one track of a new M4A
// file (movie header first): each track from time 0 over its own length,
// times its gain, summed and clamped to [-1, 1]. The result is as long as
// the longest track. Tracks are decoded side by side as far as the mix has
// come, so memory stays flat however long one track outlasts another.
// Thread: any one thread; it blocks for the whole mix (run it on a worker).
struct AudioTrackMixdown {
  struct Options {
    // Gain of track i; tracks past the end of the list get the last gain.
    std::vector<float> gains{1.0f};
    AudioEncoderSettings output{48000, 2, 96000};
    // 0..1 of the input read so far; called on the mixing thread.
    std::function<void(double fraction)> progress;
    // Set by another thread to give up; the output is then removed.
    const std::atomic<bool>* cancel = nullptr;
  };

  enum class Status { completed, failed, cancelled };

  struct Result {
    Status status = Status::failed;
    QString error;         // failed: why
    int trackCount = 0;    // audio tracks found
    // Tracks left out of the mix (they could not be decoded), with the reason.
    std::vector<std::pair<int, QString>> skippedTracks;
    // The most decoded samples (all tracks, all channels) held at once.
    std::size_t peakBufferedSamples = 0;
  };

  static Result run(const QString& inputPath, const QString& outputPath, const Options& options);
};

}  // namespace media
