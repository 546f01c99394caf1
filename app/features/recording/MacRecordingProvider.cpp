#include "features/recording/MacRecordingProvider.h"

#include "utils/Clock.h"

namespace app {

MacRecordingProvider::MacRecordingProvider(Kind kind, QObject* parent) : QObject(parent), kind_(kind) {}

void MacRecordingProvider::setFlags(const Flags& flags) {
  flags_ = flags;
  emit changed();
}

QCoro::Task<> MacRecordingProvider::activateRecordingMode() {
  if (flags_.isRecordingModeActive) co_return;
  Flags next;
  next.isRecordingModeActive = true;
  next.isRecording = true;
  setFlags(next);
  tick_ = Clock::current().repeating(std::chrono::seconds(1), [this] {
    flags_.duration += std::chrono::seconds(1);
    emit changed();
  });
}

QCoro::Task<> MacRecordingProvider::stopRecording(QWidget* context) {
  Q_UNUSED(context);
  if (!flags_.isRecording || flags_.isPostProcessing) co_return;
  Flags stopping = flags_;
  stopping.isPostProcessing = true;
  setFlags(stopping);
  tick_.cancel();
  setFlags(Flags{});
}

void MacRecordingProvider::setProcessingState() {
  flags_.isStarting = false;
  flags_.isPostProcessing = false;
  emit changed();
}

}  // namespace app
