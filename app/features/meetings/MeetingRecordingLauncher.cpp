/*
 * Starts a screen or audio recording for a detected meeting and tells the detector when none came
 * of it. start picks the provider and awaits RecordingStarter, then either reports at once or
 * leaves a watcher on the provider until the attempt is decided. At most one watcher is held in
 * watch_, which belongs to the latest attempt.
 */
#include "features/meetings/MeetingRecordingLauncher.h"

#include "features/meetings/MeetingDetectionProvider.h"
#include "features/recording/MacRecordingProvider.h"

namespace app {

MeetingRecordingLauncher::MeetingRecordingLauncher(MeetingDetectionProvider& meetings,
                                                   MacRecordingProvider& screenRecording,
                                                   MacRecordingProvider& audioRecording)
    : meetings_(meetings), screenRecording_(screenRecording), audioRecording_(audioRecording) {}

MeetingRecordingLauncher::~MeetingRecordingLauncher() = default;

QCoro::Task<RecordingStarter::Outcome> MeetingRecordingLauncher::start(std::optional<QString> recordingType) {
  // Not waiting lets the recording start without the runner's answer.
  auto dismiss = meetings_.dismissNotification();  // not awaited
  // An absent type, or text other than "audio", means a screen recording.
  const bool audio = recordingType == QStringLiteral("audio");
  MacRecordingProvider& target = audio ? audioRecording_ : screenRecording_;
  MacRecordingProvider& other = audio ? screenRecording_ : audioRecording_;
  // Ends the connection of an earlier attempt, which could otherwise report "not started" during
  // this one.
  watch_.reset();
  auto starting = RecordingStarter::start(target, other);
  const RecordingStarter::Outcome outcome = co_await starting;
  if (outcome != RecordingStarter::Outcome::started) {
    reportNotStarted();
  } else if (!target.isRecording()) {
    // Recording mode is on: a start still on its way is followed, one that
    // already ended (a cancelled picker) recorded nothing.
    if (target.isStarting()) {
      watchUntilRecording(target);
    } else {
      reportNotStarted();
    }
  }
  // The outcome can be "started" even when nothing was recorded, as after a cancelled picker; only
  // the detector is told of that.
  co_return outcome;
}

void MeetingRecordingLauncher::watchUntilRecording(MacRecordingProvider& target) {
  watch_ = std::make_unique<QObject>();
  MacRecordingProvider* provider = &target;
  // watch_ is the connection's context object, so destroying it disconnects the lambda and its
  // captured this.
  QObject::connect(provider, &MacRecordingProvider::changed, watch_.get(),
                   [this, provider, wasStarting = provider->isStarting()]() mutable {
                     if (provider->isRecording()) {
                       watch_.release()->deleteLater();
                       return;
                     }
                     // Needs the state from the previous signal: starting then not starting, with
                     // no recording, means the attempt failed. For example, true then false gives
                     // attemptEnded, while true then true keeps waiting.
                     const bool attemptEnded = wasStarting && !provider->isStarting();
                     wasStarting = provider->isStarting();
                     if (!provider->isHUDModeActive() || attemptEnded) {
                       watch_.release()->deleteLater();
                       reportNotStarted();
                     }
                   });
}

// Lets the detector offer its prompt again, which it holds back while it believes a recording
// runs.
void MeetingRecordingLauncher::reportNotStarted() {
  auto telling = meetings_.setRecordingActive(false);  // not awaited
}

}  // namespace app
