/*
 * Records the microphone through the sound server, converts each block to 16-bit samples and hands
 * the chunks to the event sink on the main thread. A start opens the input, a converter and a
 * stream in openInput, then take adopts them as the running capture. Blocks arrive on the sound
 * server's loop thread and cross over as queued calls, through a shared gate that knows whether
 * the capture still exists. Two counters sort out late arrivals: generation_ marks which start a
 * chunk belongs to, stops_ tells a waiting start that a stop came in between.
 */
#include "runner/dictation/NativeDictationAudioCapture.h"

#include "runner/support/RunnerLog.h"

#include "platform/audio_devices/SoundServerProbe.h"
#include "platform/audio_devices/SoundServerThread.h"
#include "platform/capture/PulseConnection.h"
#include "platform/capture/PulseRecordStream.h"
#include "platform/media/AudioResampler.h"

#include <QPointer>

#include <chrono>

namespace runner {

namespace {

DictationCaptureError captureError(int code, const char* description) {
  return {NativeDictationAudioCapture::kErrorDomain, code, QString::fromLatin1(description)};
}

QString formatLine(const char* label, int rate, int channels) {
  return QStringLiteral("🎤 %1 format: %2Hz, %3 channels").arg(QString::fromLatin1(label)).arg(rate).arg(channels);
}

}  // namespace

NativeDictationAudioCapture::NativeDictationAudioCapture(platform::capture::PulseConnection& soundServer)
    : soundServer_(soundServer) {
  // Block handlers reach this object only through the gate, which they share, so a handler that
  // outlives the object finds a null owner and not a dangling pointer.
  gate_->owner = this;
  consoleLine(QStringLiteral("🎤 NativeDictationAudioCapture initialized"));
}

NativeDictationAudioCapture::~NativeDictationAudioCapture() {
  // Goes with the engine's registrations: stop recording, but send nothing
  // into a messenger that is going away.
  stream_.reset();
  // The mutex is taken only after the stream is gone, because a handler still at work needs it to
  // finish. Once owner is null no further chunk can be posted.
  std::lock_guard guard(gate_->mutex);
  gate_->owner = nullptr;
}

// What a start opens off the main thread; the stream goes before the
// resampler it converts with.
struct NativeDictationAudioCapture::Opened {
  // When set, the start failed and the other members may be filled only in part.
  std::optional<DictationCaptureError> failure;
  QString inputSource;
  std::unique_ptr<media::AudioResampler> resampler;
  std::unique_ptr<platform::capture::PulseRecordStream> stream;
};

std::optional<DictationCaptureError> NativeDictationAudioCapture::startCapture() {
  if (isCapturing_) {
    consoleLine(QStringLiteral("⚠️ Already capturing audio"));
    return std::nullopt;
  }
  consoleLine(QStringLiteral("🚀 Starting native audio capture..."));
  const auto started = std::chrono::steady_clock::now();
  // Opens the input on the calling thread, which therefore waits for the server;
  // startCaptureChecked is the variant that does not block.
  return take(openInput(soundServer_, gate_, ++generation_), started);
}

// Runs only while nothing is being captured. A failure is passed on before any member changes, so
// a failed start leaves the object as it was. Moving the pointers does not move the resampler
// itself, so the address held by the running stream's handler stays valid.
std::optional<DictationCaptureError> NativeDictationAudioCapture::take(
    Opened opened, std::chrono::steady_clock::time_point started) {
  if (opened.failure) return opened.failure;
  resampler_ = std::move(opened.resampler);
  inputSource_ = opened.inputSource;
  stream_ = std::move(opened.stream);
  isCapturing_ = true;
  isPaused_ = false;
  const double elapsedMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  consoleLine(QStringLiteral("✅ Native audio capture started in %1ms").arg(elapsedMs, 0, 'f', 1));
  return std::nullopt;
}

// Restarts the existing stream for a resume with the same source, resampler and generation, so
// chunks queued before the pause still count as current.
std::optional<DictationCaptureError> NativeDictationAudioCapture::startStream() {
  const auto failure = stream_->start(inputSource_, blockHandler(gate_, generation_, resampler_.get()));
  if (!failure) return std::nullopt;
  return DictationCaptureError{QStringLiteral("PulseAudio"), int(failure->error) + 1, failure->detail};
}

// The resampler is passed as a bare pointer and must outlive the stream that runs this handler;
// hence the stream goes first wherever both are released.
platform::capture::PulseRecordStream::BlockHandler NativeDictationAudioCapture::blockHandler(
    std::shared_ptr<Gate> gate, quint64 generation, media::AudioResampler* resampler) {
  return [gate, generation, resampler](platform::capture::CapturedAudio block) {
    // The sound server's loop thread: convert here, send on the main thread.
    if (block.sampleRate != resampler->inputRate() || block.channelCount != resampler->inputChannels()) {
      consoleLine(QStringLiteral("⚠️ Failed to convert audio buffer"));
      return;
    }
    const int capacity = resampler->maxOutputFrames(block.frameCount);
    if (capacity <= 0) return;  // the filter is still filling
    // Two bytes per frame, that is one 16-bit sample, which fits single-channel output. Capacity
    // is an upper bound: with room for 170 frames and 160 produced, 340 bytes are reserved and cut
    // to 320 below.
    QByteArray chunk(qsizetype(capacity) * 2, Qt::Uninitialized);
    const int frames = resampler->convert(reinterpret_cast<const float*>(block.samples.constData()), block.frameCount,
                                          reinterpret_cast<std::int16_t*>(chunk.data()), capacity);
    if (frames < 0) {
      consoleLine(QStringLiteral("⚠️ Audio conversion error: the resampler refused the buffer"));
      return;
    }
    if (frames == 0) return;
    chunk.truncate(qsizetype(frames) * 2);
    // Held across the post, so the destructor cannot clear the owner between the test and the
    // call. Calls already queued when the object dies are discarded by Qt.
    std::lock_guard guard(gate->mutex);
    if (NativeDictationAudioCapture* owner = gate->owner) {
      QMetaObject::invokeMethod(owner, [owner, generation, chunk] { owner->deliver(generation, chunk); },
                                Qt::QueuedConnection);
    }
  };
}

// Works only on its arguments and touches no member, so it can run on the main thread or on the
// sound server's. Steps go from connection to source to converter to stream, and the first failure
// ends the sequence.
NativeDictationAudioCapture::Opened NativeDictationAudioCapture::openInput(platform::capture::PulseConnection& soundServer,
                                                                           std::shared_ptr<Gate> gate,
                                                                           quint64 generation) {
  Opened opened;
  QString detail;
  // The server's own reason says more than "no engine" (it may not have answered).
  const auto serverFailure = [&detail] {
    return detail.isEmpty() ? captureError(1, "Failed to create audio engine")
                            : DictationCaptureError{kErrorDomain, 1, platform::audio_devices::soundServerFailure(detail)};
  };
  if (!soundServer.ensureConnected(&detail)) {
    opened.failure = serverFailure();
    return opened;
  }
  const auto input = soundServer.microphoneSource(&detail);
  // Tells two cases apart: no source with a reason is a server failure, code 1; no source without
  // one falls through to "No audio input available", code 2.
  if (!input && !detail.isEmpty()) {
    opened.failure = serverFailure();
    return opened;
  }
  if (!input || input->sampleRate <= 0 || input->channelCount <= 0) {
    opened.failure = captureError(2, "No audio input available");
    return opened;
  }
  consoleLine(formatLine("Input", input->sampleRate, input->channelCount));
  consoleLine(formatLine("Output", kSampleRate, kChannels));
  opened.resampler = media::AudioResampler::create(input->sampleRate, input->channelCount, kSampleRate, kChannels);
  if (!opened.resampler) {
    opened.failure = captureError(4, "Failed to create audio converter");
    return opened;
  }
  opened.inputSource = input->name;
  opened.stream = std::make_unique<platform::capture::PulseRecordStream>(soundServer, QStringLiteral("Dictation"));
  // Blocks may arrive from here on, before take has run; deliver turns chunks away until
  // isCapturing_ is set.
  if (const auto failure =
          opened.stream->start(opened.inputSource, blockHandler(std::move(gate), generation, opened.resampler.get()))) {
    opened.stream.reset();
    opened.failure = DictationCaptureError{QStringLiteral("PulseAudio"), int(failure->error) + 1, failure->detail};
  }
  return opened;
}

// Drops chunks that arrive after a stop or belong to an earlier start. If capture 1 is stopped and
// capture 2 begins, a chunk of 1 still in the queue carries generation 1, not 2, and is ignored. A
// pause does not drop chunks already queued.
void NativeDictationAudioCapture::deliver(quint64 generation, const QByteArray& chunk) {
  if (!isCapturing_ || generation != generation_ || !eventSink_) return;
  eventSink_->success(chunk);
}

QCoro::Task<std::optional<DictationCaptureError>> NativeDictationAudioCapture::startCaptureChecked() {
  // The object may be destroyed during either wait, so self is tested after each co_await before
  // any member is used.
  QPointer<NativeDictationAudioCapture> self(this);
  const quint64 stopsBefore = stops_;
  auto soundServerProblemCall = platform::audio_devices::soundServerProblem(soundServer_);
  const std::optional<QString> problem = co_await soundServerProblemCall;
  if (!self) co_return captureError(1, "The capture is gone");
  if (problem) {
    consoleLine(QStringLiteral("❌ ") + *problem);
    co_return DictationCaptureError{kErrorDomain, 1, *problem};
  }
  // Any stopCapture during the wait raises the counter, even one that found nothing to stop. The
  // start then ends without an error, since the caller asked for that.
  if (stops_ != stopsBefore) {
    consoleLine(QStringLiteral("⚠️ Stopped before the capture started: not starting it"));
    co_return std::nullopt;
  }
  if (isCapturing_) {
    consoleLine(QStringLiteral("⚠️ Already capturing audio"));
    co_return std::nullopt;
  }
  consoleLine(QStringLiteral("🚀 Starting native audio capture..."));
  const auto started = std::chrono::steady_clock::now();
  // The input's lookup and its stream wait on the server too: off this thread.
  const quint64 generation = ++generation_;
  // A local reference lets the worker's lambda do without this, which may be gone by the time it
  // runs.
  platform::capture::PulseConnection& soundServer = soundServer_;
  Opened opened = co_await platform::audio_devices::onSoundServerThread(
      soundServer, [&soundServer, gate = gate_, generation] { return openInput(soundServer, gate, generation); });
  if (!self) co_return captureError(1, "The capture is gone");
  // Of two overlapping starts only the later can be taken: if the first drew generation 5 and the
  // second 6, the first sees 6 here and gives up. What it opened is released on return, stream
  // before resampler, and a failure in it goes unreported.
  if (stops_ != stopsBefore || isCapturing_ || generation != generation_) {
    consoleLine(QStringLiteral("⚠️ Stopped before the capture started: not starting it"));
    co_return std::nullopt;
  }
  co_return take(std::move(opened), started);
}

void NativeDictationAudioCapture::stopCapture() {
  // Counted before the test below, so that a stop also cancels a start that is still waiting and
  // has not set isCapturing_ yet.
  ++stops_;
  if (!isCapturing_) {
    consoleLine(QStringLiteral("⚠️ Not currently capturing"));
    return;
  }
  consoleLine(QStringLiteral("🛑 Stopping native audio capture..."));
  // After stop() returns no block is converted any more.
  stream_.reset();
  resampler_.reset();
  // Cleared before the end of stream is sent: chunks still in the queue are then refused by
  // deliver and cannot follow the end.
  isCapturing_ = false;
  isPaused_ = false;
  if (eventSink_) eventSink_->endOfStream();
  consoleLine(QStringLiteral("✅ Native audio capture stopped"));
}

// Stops the stream but keeps it, its resampler and the source name, which resumeCapture needs. The
// sink is not told, and isCapturing_ stays true, so a new start is still turned away. Pausing
// twice is no error.
std::optional<DictationCaptureError> NativeDictationAudioCapture::pauseCapture() {
  if (!isCapturing_) return captureError(5, "Cannot pause when not capturing");
  if (isPaused_) {
    consoleLine(QStringLiteral("⚠️ Native audio capture already paused"));
    return std::nullopt;
  }
  consoleLine(QStringLiteral("⏸️ Pausing native audio capture..."));
  stream_->stop();
  isPaused_ = true;
  consoleLine(QStringLiteral("✅ Native audio capture paused"));
  return std::nullopt;
}

// Valid only during a capture; resuming one that is not paused does nothing and reports success.
// If the stream does not start, the capture stays paused and can be resumed again or stopped.
std::optional<DictationCaptureError> NativeDictationAudioCapture::resumeCapture() {
  if (!isCapturing_) return captureError(6, "Cannot resume when not capturing");
  if (!isPaused_) {
    consoleLine(QStringLiteral("⚠️ Resume requested while capture is not paused"));
    return std::nullopt;
  }
  if (!stream_) return captureError(7, "Audio engine unavailable for resume");
  consoleLine(QStringLiteral("▶️ Resuming native audio capture..."));
  if (auto failure = startStream()) return failure;  // stays paused
  isPaused_ = false;
  consoleLine(QStringLiteral("✅ Native audio capture resumed"));
  return std::nullopt;
}

}  // namespace runner
