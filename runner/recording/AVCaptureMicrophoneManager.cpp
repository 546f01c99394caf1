/*
 * Looks up the microphone source, records it through one stream and passes each block on as an
 * interleaved float buffer. Starting, stopping and the capturing flag stay on the owner's thread,
 * while blocks come in on the connection's thread. The two sides share only the callback, which a
 * mutex guards. Set the callback before starting, or the blocks that arrive until then are
 * dropped.
 */
#include "runner/recording/AVCaptureMicrophoneManager.h"

#include "platform/capture/PulseConnection.h"
#include "runner/support/RunnerLog.h"

namespace runner {

using platform::capture::PulseRecordError;

AVCaptureMicrophoneManager::AVCaptureMicrophoneManager(platform::capture::PulseConnection& connection)
    : connection_(connection), stream_(connection, QStringLiteral("Microphone")) {}

// The stream is stopped in the body because the mutex and callback are declared after it and so
// are destroyed before it; a late block would otherwise reach dead members.
AVCaptureMicrophoneManager::~AVCaptureMicrophoneManager() { stream_.stop(); }

void AVCaptureMicrophoneManager::setOnSampleBuffer(SampleBufferHandler handler) {
  // Waits for a callback that is running, so once this returns the old handler is not called
  // again.
  std::lock_guard guard(handlerMutex_);
  onSampleBuffer_ = std::move(handler);
}

std::optional<AVCaptureMicError> AVCaptureMicrophoneManager::startCapture() {
  if (isCapturing_) {
    consoleLine(QStringLiteral("🎤 AVCaptureMicrophoneManager: Already capturing"));
    return std::nullopt;
  }
  // There is no microphone permission to ask for here: a reachable sound
  // server with an input is what "allowed" means.
  QString error;
  const auto source = connection_.microphoneSource(&error);
  // An empty result has two meanings, told apart by the error text: with text the lookup itself
  // failed, without it there is no input to record.
  if (!source && !error.isEmpty()) {
    consoleLine(QStringLiteral("❌ AVCaptureMicrophoneManager: Failed to create audio input: ") + error);
    return AVCaptureMicError{AVCaptureMicError::Kind::inputCreationFailed, error};
  }
  if (!source) {
    consoleLine(QStringLiteral("❌ AVCaptureMicrophoneManager: No microphone device found"));
    return AVCaptureMicError{AVCaptureMicError::Kind::noMicrophoneDevice, {}};
  }
  consoleLine(QStringLiteral("🎤 AVCaptureMicrophoneManager: Using microphone: ") +
              (source->description.isEmpty() ? source->name : source->description));

  const auto failure = stream_.start(source->name, [this](platform::capture::CapturedAudio block) { deliver(std::move(block)); });
  if (failure) {
    switch (failure->error) {
      case PulseRecordError::serverUnavailable:
        consoleLine(QStringLiteral("❌ AVCaptureMicrophoneManager: Failed to create audio input: ") + failure->detail);
        return AVCaptureMicError{AVCaptureMicError::Kind::inputCreationFailed, failure->detail};
      case PulseRecordError::noSuchSource:
        // The input went away between the lookup and the stream.
        consoleLine(QStringLiteral("❌ AVCaptureMicrophoneManager: No microphone device found"));
        return AVCaptureMicError{AVCaptureMicError::Kind::noMicrophoneDevice, {}};
      case PulseRecordError::streamFailed:
        consoleLine(QStringLiteral("❌ AVCaptureMicrophoneManager: Cannot add audio input to session"));
        return AVCaptureMicError{AVCaptureMicError::Kind::cannotAddInput, failure->detail};
    }
  }
  // Set only once the stream runs. Each failure above leaves it false, so startCapture can be
  // tried again.
  isCapturing_ = true;
  consoleLine(QStringLiteral("✅ AVCaptureMicrophoneManager: Microphone capture started"));
  return std::nullopt;
}

void AVCaptureMicrophoneManager::stopCapture() {
  if (!isCapturing_) return;
  stream_.stop();
  isCapturing_ = false;
  consoleLine(QStringLiteral("✅ AVCaptureMicrophoneManager: Microphone capture stopped"));
}

void AVCaptureMicrophoneManager::deliver(platform::capture::CapturedAudio block) {
  AudioSampleBuffer buffer;
  buffer.presentationTimeNs = block.presentationTimeNs;
  buffer.sampleRate = block.sampleRate;
  buffer.channelCount = block.channelCount;
  buffer.frameCount = block.frameCount;
  buffer.format = AudioSampleBuffer::SampleFormat::float32;
  buffer.layout = AudioSampleBuffer::Layout::interleaved;
  // Interleaved audio needs just one plane, which takes over the block's samples by move.
  buffer.planes.push_back(std::move(block.samples));
  // Held during the callback, so the callback must not call setOnSampleBuffer: the mutex is not
  // recursive.
  std::lock_guard guard(handlerMutex_);
  if (onSampleBuffer_) onSampleBuffer_(buffer);
}

}  // namespace runner
