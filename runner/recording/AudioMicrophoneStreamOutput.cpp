/*
 * Ties the inherited track output to the microphone of an audio-only recording. Buffers enter
 * through handleAVCaptureSample(), which hands them with this class's log texts to the inherited
 * handle(); passToChunkWriter() directs them to the chunk writer's microphone input, separate from
 * the system audio.
 */
#include "runner/recording/AudioMicrophoneStreamOutput.h"

#include "runner/recording/AudioChunkWriter.h"
#include "runner/recording/AudioSessionRecorder.h"
#include "runner/support/RunnerLog.h"

namespace runner {
namespace {
// Built on the first call and kept until the process ends, so the references returned from here
// stay valid.
const AudioTrackStreamOutput::Texts& texts() {
  static const AudioTrackStreamOutput::Texts t{
      QStringLiteral("🎯 AVCapture AudioMicrophoneStreamOutput: First sample time set and session start requested"),
      QStringLiteral("🎯 AudioMicrophoneStreamOutput (AVCapture): Dropping sample - asset writer session not started yet"),
      QStringLiteral("🎯 AudioMicrophoneStreamOutput: Final microphone time: "),
      QStringLiteral("🎯 AudioMicrophoneStreamOutput: No microphone samples captured")};
  return t;
}
}  // namespace

AudioMicrophoneStreamOutput::AudioMicrophoneStreamOutput(AudioTrackFileWriter& writer, AudioSessionRecorder& recorder)
    : AudioTrackStreamOutput(writer, kTrack, recorder, true) {
  consoleLine(QStringLiteral("🎯 AudioMicrophoneStreamOutput: Initialized"));
}

void AudioMicrophoneStreamOutput::handleAVCaptureSample(const AudioSampleBuffer& buffer) { handle(buffer, texts()); }

const AudioTrackStreamOutput::Texts& AudioMicrophoneStreamOutput::finalTexts() const { return texts(); }

void AudioMicrophoneStreamOutput::passToChunkWriter(const AudioSampleBuffer& buffer) {
  // A recording without upload ids has no chunk writer; its buffers are then not passed on here.
  if (AudioChunkWriter* writer = recorder_.chunkWriter()) writer->appendMicrophoneAudio(buffer);
}

}  // namespace runner
