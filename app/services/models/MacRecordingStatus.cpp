/*
 * Turns the recorder's answer map into a status value with one typed read per key. Each read gives
 * an optional, and value_or fills in the default when it is empty; a read that throws leaves the
 * caller without a partial status.
 */
#include "services/models/MacRecordingStatus.h"

#include "services/models/ChannelAnswerReader.h"

namespace app {

MacRecordingStatus MacRecordingStatus::fromMap(const QVariantMap& map) {
  const ChannelAnswerReader r(map);
  MacRecordingStatus status;
  // These fallbacks repeat the member initialisers of the struct; keep both alike, so that an
  // empty map equals a default-constructed status.
  status.isRecording = r.boolean(QStringLiteral("isRecording")).value_or(false);
  status.isPaused = r.boolean(QStringLiteral("isPaused")).value_or(false);
  status.duration = r.integer(QStringLiteral("duration")).value_or(0);
  status.includeSystemAudio = r.boolean(QStringLiteral("includeSystemAudio")).value_or(false);
  status.includeMicrophone = r.boolean(QStringLiteral("includeMicrophone")).value_or(false);
  status.isPostProcessing = r.boolean(QStringLiteral("isPostProcessing")).value_or(false);
  status.postProcessingProgress = r.number(QStringLiteral("postProcessingProgress")).value_or(0.0);
  return status;
}

}  // namespace app
