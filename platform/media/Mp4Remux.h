#pragma once

#include <QString>

#include <atomic>
#include <cstdint>

namespace media {

// Copies the audio and video packets of a media file, as they are, into a
// new MP4 file with its movie header first: a fragmented recording becomes
// a plain one without being encoded again. Streams of other kinds are left
// out. Thread: any one thread; it blocks for the whole copy (run it on a
// worker).
struct Mp4Remux {
  struct Result {
    bool completed = false;
    QString error;  // not completed: why; the output is then removed
    std::int64_t packets = 0;
  };

  // `cancel` set by another thread gives up; the output is then removed.
  static Result run(const QString& inputPath, const QString& outputPath, const std::atomic<bool>* cancel = nullptr);
};

}  // namespace media
