/*
 * Gives the capture the app's event sink on listen and takes it away on cancel; both report no
 * stream error.
 */
#include "runner/channels/NativeDictationAudioStreamHandler.h"

#include "runner/support/RunnerLog.h"

namespace runner {

std::optional<engine::StreamError> NativeDictationAudioStreamHandler::onListen(const QVariant&,
                                                                              std::unique_ptr<engine::EventSink> sink) {
  consoleLine(QStringLiteral("🎧 App listening to native dictation audio stream"));
  // Ownership of the sink moves to the capture, so this handler keeps nothing to clean up.
  capture_->setEventSink(std::move(sink));
  return std::nullopt;
}

std::optional<engine::StreamError> NativeDictationAudioStreamHandler::onCancel(const QVariant&) {
  consoleLine(QStringLiteral("🔇 App stopped listening to native dictation audio stream"));
  capture_->setEventSink(nullptr);
  return std::nullopt;
}

}  // namespace runner
