/*
 * Ties the inherited track output to the system audio, on track index 0. The sound server stream's
 * callback calls stream(), which passes each buffer to the inherited handle(), and
 * passToChunkWriter() directs it to the chunk writer's system input.
 */
#include "runner/recording/AudioOnlyStreamOutput.h"

#include "runner/recording/AudioChunkWriter.h"
#include "runner/recording/AudioSessionRecorder.h"
#include "runner/support/RunnerLog.h"

namespace runner {
namespace {
// One shared set of texts: stream() and finalTexts() both return or pass this same object.
const AudioTrackStreamOutput::Texts& texts() {
  static const AudioTrackStreamOutput::Texts t{
      QStringLiteral("🎯 AudioOnlyStreamOutput: First sample time set and session start requested"),
      QStringLiteral("🎯 AudioOnlyStreamOutput: Dropping sample - asset writer session not started yet"),
      QStringLiteral("🎯 AudioOnlyStreamOutput: Final audio time: "),
      QStringLiteral("🎯 AudioOnlyStreamOutput: No audio samples captured")};
  return t;
}
}  // namespace

AudioOnlyStreamOutput::AudioOnlyStreamOutput(AudioTrackFileWriter& writer, AudioSessionRecorder& recorder)
    : AudioTrackStreamOutput(writer, kTrack, recorder, false) {
  consoleLine(QStringLiteral("🎯 AudioOnlyStreamOutput: Initialized"));
}

void AudioOnlyStreamOutput::stream(const AudioSampleBuffer& buffer) { handle(buffer, texts()); }

const AudioTrackStreamOutput::Texts& AudioOnlyStreamOutput::finalTexts() const { return texts(); }

void AudioOnlyStreamOutput::passToChunkWriter(const AudioSampleBuffer& buffer) {
  // Null unless the recording was started with team, folder and file name.
  if (AudioChunkWriter* writer = recorder_.chunkWriter()) writer->appendAudio(buffer);
}

}  // namespace runner
