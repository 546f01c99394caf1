#include "platform/capture/PulseRecordStream.h"

#include "platform/capture/CaptureClock.h"
#include "platform/capture/PulseConnection.h"
#include "platform/capture/PulseLibrary.h"
#include "platform/capture/PulseLoopLock.h"

#include <algorithm>

namespace platform::capture {

namespace {
// Without a fragment size the server hands over ~2 s at a time.
constexpr pa_usec_t kFragmentUs = 20'000;
constexpr std::int64_t kMaxHeldNs = 100'000'000;
// Callbacks run under the loop lock, so once they are cleared (lock held)
// none is running nor will run.
void releaseStream(pa_stream* stream) {
  pulse().pa_stream_set_state_callback(stream, nullptr, nullptr);
  pulse().pa_stream_set_read_callback(stream, nullptr, nullptr);
  pulse().pa_stream_set_overflow_callback(stream, nullptr, nullptr);
  pulse().pa_stream_disconnect(stream);
  pulse().pa_stream_unref(stream);
}

}  // namespace

PulseRecordStream::PulseRecordStream(PulseConnection& connection, QString streamName)
    : connection_(connection), streamName_(std::move(streamName)) {}

PulseRecordStream::~PulseRecordStream() { stop(); }

std::optional<PulseRecordFailure> PulseRecordStream::start(const QString& sourceName, BlockHandler onBlock) {
  if (stream_) return std::nullopt;
  QString error;
  if (!connection_.ensureConnected(&error)) return PulseRecordFailure{PulseRecordError::serverUnavailable, error};
  const auto source = connection_.sourceInfo(sourceName, &error);
  if (!source) {
    if (!error.isEmpty()) return PulseRecordFailure{PulseRecordError::serverUnavailable, error};
    return PulseRecordFailure{PulseRecordError::noSuchSource, QStringLiteral("No audio source named ") + sourceName};
  }

  PulseLoopLock lock(connection_.loop());
  if (!connection_.context()) {
    return PulseRecordFailure{PulseRecordError::serverUnavailable, QStringLiteral("The sound server went away")};
  }
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, uint32_t(source->sampleRate), uint8_t(source->channelCount)};
  if (!pulse().pa_sample_spec_valid(&spec)) {
    return PulseRecordFailure{PulseRecordError::streamFailed, QStringLiteral("The source reports no usable format")};
  }
  pa_stream* stream = pulse().pa_stream_new(connection_.context(), streamName_.toUtf8().constData(), &spec, nullptr);
  if (!stream) {
    return PulseRecordFailure{PulseRecordError::streamFailed,
                              QString::fromUtf8(pulse().pa_strerror(pulse().pa_context_errno(connection_.context())))};
  }
  pulse().pa_stream_set_state_callback(stream, onStateChanged, this);
  pulse().pa_stream_set_read_callback(stream, onReadable, this);
  pulse().pa_stream_set_overflow_callback(stream, onOverflow, this);
  pa_buffer_attr attributes{};
  attributes.maxlength = uint32_t(-1);
  attributes.fragsize = uint32_t(pulse().pa_usec_to_bytes(kFragmentUs, &spec));
  const auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                       PA_STREAM_INTERPOLATE_TIMING);
  auto fail = [&](PulseRecordError kind) {
    const QString detail = QString::fromUtf8(pulse().pa_strerror(pulse().pa_context_errno(connection_.context())));
    releaseStream(stream);
    return PulseRecordFailure{kind, detail};
  };
  if (pulse().pa_stream_connect_record(stream, source->name.toUtf8().constData(), &attributes, flags) < 0) {
    return fail(PulseRecordError::streamFailed);
  }
  QString timeout;
  if (!connection_.waitLocked([stream] {
        const pa_stream_state_t state = pulse().pa_stream_get_state(stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
      }, &timeout)) {
    releaseStream(stream);
    return PulseRecordFailure{PulseRecordError::serverUnavailable, timeout};
  }
  if (pulse().pa_stream_get_state(stream) != PA_STREAM_READY) return fail(PulseRecordError::streamFailed);
  stream_ = stream;
  onBlock_ = std::move(onBlock);
  sampleRate_ = source->sampleRate;
  channelCount_ = source->channelCount;
  description_ = source->description.isEmpty() ? source->name : source->description;
  anchored_ = false;
  overflowed_ = false;
  endNs_.store(kNoEnd);
  deliveredToEnd_.store(false);
  return std::nullopt;
}

void PulseRecordStream::stop() {
  if (!stream_) return;
  PulseLoopLock lock(connection_.loop());
  releaseStream(stream_);
  stream_ = nullptr;
  onBlock_ = nullptr;
}

void PulseRecordStream::onStateChanged(pa_stream*, void* self) {
  auto* me = static_cast<PulseRecordStream*>(self);
  pulse().pa_threaded_mainloop_signal(me->connection_.loop(), 0);
}

void PulseRecordStream::onOverflow(pa_stream*, void* self) { static_cast<PulseRecordStream*>(self)->overflowed_ = true; }

void PulseRecordStream::onReadable(pa_stream*, size_t, void* self) { static_cast<PulseRecordStream*>(self)->readAvailable(); }

void PulseRecordStream::readAvailable() {
  const int frameBytes = int(sizeof(float)) * channelCount_;
  size_t readable = 0;
  while (stream_ && (readable = pulse().pa_stream_readable_size(stream_)) > 0 && readable != size_t(-1)) {
    const void* data = nullptr;
    size_t bytes = 0;
    if (pulse().pa_stream_peek(stream_, &data, &bytes) < 0 || bytes == 0) return;
    int frames = int(bytes / size_t(frameBytes));
    if (deliveredToEnd_.load()) {
      pulse().pa_stream_drop(stream_);
      continue;
    }
    if (!data) {
      // A hole: frames the server lost. Time moves on without them.
      framesSinceAnchor_ += frames;
      pulse().pa_stream_drop(stream_);
      continue;
    }
    CapturedAudio block;
    block.presentationTimeNs = stampBlock(frames, int(readable / size_t(frameBytes)));
    const std::int64_t endNs = endNs_.load();
    bool reachedEnd = false;
    if (endNs != kNoEnd) {
      const std::int64_t blockEndNs = block.presentationTimeNs + std::int64_t(frames) * 1'000'000'000 / sampleRate_;
      if (blockEndNs >= endNs) {
        // The rest was captured after the end.
        frames = int(std::max<std::int64_t>(0, (endNs - block.presentationTimeNs) * sampleRate_ / 1'000'000'000));
        reachedEnd = true;
      }
    }
    block.sampleRate = sampleRate_;
    block.channelCount = channelCount_;
    block.frameCount = frames;
    block.samples = QByteArray(static_cast<const char*>(data), frames * frameBytes);
    pulse().pa_stream_drop(stream_);
    if (onBlock_ && frames > 0) onBlock_(std::move(block));
    // Said only once the last block is in the receiver's hands: a caller
    // that closes its file on this flag must not lose that block.
    if (reachedEnd) deliveredToEnd_.store(true);
  }
}

std::int64_t PulseRecordStream::stampBlock(int frames, int queuedFrames) {
  const std::int64_t now = captureClockNowNs();
  // The first frame left the source at least as long ago as everything still
  // queued, this block included, takes to play, plus what the server says it
  // held back before queueing. Some sources report their largest possible
  // latency rather than the actual one, so that last part is capped.
  const std::int64_t queuedNs = std::int64_t(std::max(frames, queuedFrames)) * 1'000'000'000 / sampleRate_;
  std::int64_t heldNs = 0;
  pa_usec_t latencyUs = 0;
  int negative = 0;
  if (pulse().pa_stream_get_latency(stream_, &latencyUs, &negative) == 0 && !negative) {
    heldNs = std::clamp<std::int64_t>(std::int64_t(latencyUs) * 1000 - queuedNs, 0, kMaxHeldNs);
  }
  const std::int64_t captured = now - queuedNs - heldNs;
  const std::int64_t expected = anchorNs_ + framesSinceAnchor_ * 1'000'000'000 / sampleRate_;
  // The sample count is the clock; the capture clock only sets its start,
  // and again after the server dropped frames. A late turn of this thread is
  // no gap: nothing was lost, the frames just queued. Never backwards.
  if (!anchored_ || overflowed_) {
    anchorNs_ = anchored_ ? std::max(captured, expected) : captured;
    framesSinceAnchor_ = 0;
    anchored_ = true;
    overflowed_ = false;
  }
  const std::int64_t stamp = anchorNs_ + framesSinceAnchor_ * 1'000'000'000 / sampleRate_;
  framesSinceAnchor_ += frames;
  return stamp;
}

}  // namespace platform::capture
