#include "features/dictation/DictationProvider.h"

#include "utils/Clock.h"

namespace app {

DictationProvider::DictationProvider(QObject* parent) : QObject(parent) {}

void DictationProvider::setFlags(const Flags& flags) {
  flags_ = flags;
  emit changed();
}

QCoro::Task<> DictationProvider::activateDictationMode(bool autoPaste) {
  if (flags_.isDictationActive) co_return;
  autoPaste_ = autoPaste;
  Flags next;
  next.isDictationActive = true;
  next.isListening = true;
  setFlags(next);
  tick_ = Clock::current().repeating(std::chrono::seconds(1), [this] {
    ++flags_.elapsedSeconds;
    emit changed();
  });
}

void DictationProvider::endListening() {
  tick_.cancel();
  setFlags(Flags{});
}

QCoro::Task<> DictationProvider::deactivateDictationMode() {
  endListening();
  co_return;
}

QCoro::Task<> DictationProvider::stopListening() {
  endListening();
  co_return;
}

QCoro::Task<> DictationProvider::stopStreamingListening() {
  endListening();
  co_return;
}

void DictationProvider::clearProcessingState() {
  flags_.isProcessing = false;
  emit changed();
}

}  // namespace app
