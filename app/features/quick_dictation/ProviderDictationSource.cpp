#include "features/quick_dictation/ProviderDictationSource.h"

#include "features/dictation/DictationProvider.h"

namespace app {
namespace {

QCoro::Task<> nothing() { co_return; }

}  // namespace

ProviderDictationSource::ProviderDictationSource(DictationProvider& provider, QObject* parent)
    : QuickDictationSource(parent), provider_(&provider) {
  connect(&provider, &DictationProvider::changed, this, &QuickDictationSource::changed);
}

bool ProviderDictationSource::isStreaming() const { return provider_ && provider_->isStreaming(); }
QString ProviderDictationSource::streamingTranscript() const {
  return provider_ ? provider_->streamingTranscript() : QString();
}
QString ProviderDictationSource::transcript() const { return provider_ ? provider_->transcript() : QString(); }
int ProviderDictationSource::recordingSeconds() const { return provider_ ? provider_->recordingSeconds() : 0; }
bool ProviderDictationSource::isPaused() const { return provider_ && provider_->isPaused(); }
std::optional<QString> ProviderDictationSource::lastDictationId() const {
  return provider_ ? provider_->lastDictationId() : std::nullopt;
}

QCoro::Task<> ProviderDictationSource::activateDictationMode() {
  return provider_ ? provider_->activateDictationMode(false) : nothing();
}
// The holder's batch road ends a streamed dictation as well until the
// streaming road brings its own stop.
QCoro::Task<> ProviderDictationSource::stopStreamingListening() { return stopListening(); }
QCoro::Task<> ProviderDictationSource::stopListening() { return provider_ ? provider_->stopListening() : nothing(); }
QCoro::Task<> ProviderDictationSource::cancelDictation() {
  return provider_ ? provider_->cancelDictation() : nothing();
}
QCoro::Task<> ProviderDictationSource::pauseDictation() { return provider_ ? provider_->pauseDictation() : nothing(); }
QCoro::Task<> ProviderDictationSource::resumeDictation() {
  return provider_ ? provider_->resumeDictation() : nothing();
}

}  // namespace app
