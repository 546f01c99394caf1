/*
 * Forwards the sheet's reads and commands to a dictation holder that may be destroyed first. The
 * holder sits behind a QPointer, tested on each call: reads then fall back to false, empty, 0 or
 * no id, and commands to a task that is already finished. Saving is the exception, since a lost
 * text must not look stored. It runs from the function made in sheetServices() through
 * saveThrough() and updateDictationInHistory() to the holder, and raises if either object is gone.
 */
#include "features/quick_dictation/ProviderDictationSource.h"

#include "features/dictation/DictationProvider.h"

#include <stdexcept>

namespace app {
namespace {

QCoro::Task<> nothing() { co_return; }

QCoro::Task<> saveThrough(QPointer<ProviderDictationSource> source, QString id, QString text) {
  if (!source) throw std::runtime_error("no dictation holder");
  auto updating = source->updateDictationInHistory(std::move(id), std::move(text));
  co_await updating;
}

}  // namespace

ProviderDictationSource::ProviderDictationSource(DictationProvider& provider, QObject* parent)
    : QuickDictationSource(parent), provider_(&provider) {
  // Signal to signal: a change in the holder is passed on with no slot between, and Qt drops the
  // link when either object dies.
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
  // Not a coroutine: the holder's own task goes straight to the caller, as in the commands below.
  return provider_ ? provider_->activateDictationMode(false) : nothing();
}
QCoro::Task<> ProviderDictationSource::stopStreamingListening() {
  return provider_ ? provider_->stopStreamingListening() : nothing();
}
QCoro::Task<> ProviderDictationSource::stopListening() { return provider_ ? provider_->stopListening() : nothing(); }
QCoro::Task<> ProviderDictationSource::cancelDictation() {
  return provider_ ? provider_->cancelDictation() : nothing();
}
QCoro::Task<> ProviderDictationSource::pauseDictation() { return provider_ ? provider_->pauseDictation() : nothing(); }
QCoro::Task<> ProviderDictationSource::resumeDictation() {
  return provider_ ? provider_->resumeDictation() : nothing();
}

QCoro::Task<> ProviderDictationSource::updateDictationInHistory(QString id, QString text) {
  // Inside a coroutine the throw is kept in the task and surfaces at the caller's co_await. No
  // member is read after the wait begins.
  if (!provider_) throw std::runtime_error("no dictation holder");
  auto updating = provider_->updateDictationInHistory(std::move(id), std::move(text));
  co_await updating;
}

MobileDictationSheet::Services ProviderDictationSource::sheetServices() {
  MobileDictationSheet::Services services;
  services.dictation = this;
  QPointer<ProviderDictationSource> self(this);
  // The coroutine holds its own copies: the function may go before it ends.
  services.updateDictationInHistory = [self](QString id, QString text) { return saveThrough(self, id, text); };
  return services;
}

}  // namespace app
