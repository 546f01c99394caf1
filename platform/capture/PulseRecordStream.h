#pragma once

#include "platform/capture/CapturedAudio.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>

struct pa_stream;

namespace platform::capture {

class PulseConnection;

enum class PulseRecordError {
  serverUnavailable,  // no sound server to connect to
  noSuchSource,       // the source (or the server's default) does not exist
  streamFailed,       // the server refused the stream
};

struct PulseRecordFailure {
  PulseRecordError error;
  QString detail;
};

// A record stream of one source, delivering blocks of about 20 ms.
//
// Threads: start and stop from one owner thread at a time (never from the
// block callback). Blocks arrive one after another on the connection's loop
// thread; the callback must not block it for long.
class PulseRecordStream {
 public:
  using BlockHandler = std::function<void(CapturedAudio)>;

  PulseRecordStream(PulseConnection& connection, QString streamName);
  ~PulseRecordStream();  // stops
  PulseRecordStream(const PulseRecordStream&) = delete;
  PulseRecordStream& operator=(const PulseRecordStream&) = delete;

  // Records the named source in its own sample rate and channel count.
  // Nothing when started (or already running).
  std::optional<PulseRecordFailure> start(const QString& sourceName, BlockHandler onBlock);
  // After it returns no block is delivered any more.
  void stop();
  // Delivers what was captured up to `endNs` (capture clock) and nothing
  // after it: the server hands over its last frames a little late, so a
  // stop that does not wait for them loses the recording's end. Any thread.
  void finishAt(std::int64_t endNs) { endNs_.store(endNs); }
  // True once every frame up to the finishAt() time was delivered.
  bool hasDeliveredToEnd() const { return deliveredToEnd_.load(); }
  bool isRunning() const { return stream_ != nullptr; }
  // The source being recorded, as the server describes it.
  QString sourceDescription() const { return description_; }

 private:
  static void onReadable(pa_stream* stream, size_t bytes, void* self);
  static void onStateChanged(pa_stream* stream, void* self);
  static void onOverflow(pa_stream* stream, void* self);
  void readAvailable();
  std::int64_t stampBlock(int frames, int queuedFrames);

  PulseConnection& connection_;
  QString streamName_;
  QString description_;
  pa_stream* stream_ = nullptr;
  BlockHandler onBlock_;
  int sampleRate_ = 0;
  int channelCount_ = 0;
  // Blocks are stamped from the first block's time plus the frames since, so
  // they line up without gaps; frames the server dropped re-anchor.
  std::int64_t anchorNs_ = 0;
  std::int64_t framesSinceAnchor_ = 0;
  bool anchored_ = false;
  bool overflowed_ = false;
  static constexpr std::int64_t kNoEnd = std::numeric_limits<std::int64_t>::max();
  std::atomic<std::int64_t> endNs_{kNoEnd};
  std::atomic<bool> deliveredToEnd_{false};
};

}  // namespace platform::capture
