#pragma once

#include "features/recording/RecordingStarter.h"

#include <QCoroTask>
#include <QString>

#include <optional>

namespace app {

class MacRecordingProvider;
class MeetingDetectionProvider;

// A record request from the runner's meeting or calendar panel: the meeting
// panel goes away, then the audio-only recording starts for "audio" and the
// screen recording for anything else, through the same consent gate as
// every other entry point.
class MeetingRecordingLauncher {
 public:
  MeetingRecordingLauncher(MeetingDetectionProvider& meetings, MacRecordingProvider& screenRecording,
                           MacRecordingProvider& audioRecording);

  QCoro::Task<RecordingStarter::Outcome> start(std::optional<QString> recordingType);

 private:
  MeetingDetectionProvider& meetings_;
  MacRecordingProvider& screenRecording_;
  MacRecordingProvider& audioRecording_;
};

}  // namespace app
