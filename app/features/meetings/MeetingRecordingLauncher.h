#pragma once

#include "features/recording/RecordingStarter.h"

#include <QCoroTask>
#include <QString>

#include <QObject>

#include <memory>
#include <optional>

namespace app {

class MacRecordingProvider;
class MeetingDetectionProvider;

// A record request from the runner's meeting or calendar panel: the meeting
// panel goes away, then the audio-only recording starts for "audio" and the
// screen recording for anything else, through the same consent gate as
// every other entry point. The runner's detector holds its prompts off from
// the request on; when the recording asked for never starts (consent or
// permission refused, the other mode busy, the picker cancelled, recording
// mode left before a start) it is told so, or detection would stay off.
class MeetingRecordingLauncher {
 public:
  MeetingRecordingLauncher(MeetingDetectionProvider& meetings, MacRecordingProvider& screenRecording,
                           MacRecordingProvider& audioRecording);
  ~MeetingRecordingLauncher();

  QCoro::Task<RecordingStarter::Outcome> start(std::optional<QString> recordingType);

 private:
  // Follows `target` in recording mode until it records (the provider then
  // reports it itself) or the mode ends without a recording.
  void watchUntilRecording(MacRecordingProvider& target);
  void reportNotStarted();

  std::unique_ptr<QObject> watch_;
  MeetingDetectionProvider& meetings_;
  MacRecordingProvider& screenRecording_;
  MacRecordingProvider& audioRecording_;
};

}  // namespace app
