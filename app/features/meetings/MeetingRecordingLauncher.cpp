#include "features/meetings/MeetingRecordingLauncher.h"

#include "features/meetings/MeetingDetectionProvider.h"
#include "features/recording/MacRecordingProvider.h"

namespace app {

MeetingRecordingLauncher::MeetingRecordingLauncher(MeetingDetectionProvider& meetings,
                                                   MacRecordingProvider& screenRecording,
                                                   MacRecordingProvider& audioRecording)
    : meetings_(meetings), screenRecording_(screenRecording), audioRecording_(audioRecording) {}

QCoro::Task<RecordingStarter::Outcome> MeetingRecordingLauncher::start(std::optional<QString> recordingType) {
  auto dismiss = meetings_.dismissNotification();  // not awaited
  const bool audio = recordingType == QStringLiteral("audio");
  MacRecordingProvider& target = audio ? audioRecording_ : screenRecording_;
  MacRecordingProvider& other = audio ? screenRecording_ : audioRecording_;
  auto starting = RecordingStarter::start(target, other);
  co_return co_await starting;
}

}  // namespace app
