#include "runner/channels/SoundLevelStreamHandler.h"

namespace runner {

std::optional<engine::StreamError> SoundLevelStreamHandler::onListen(const QVariant&,
                                                                    std::unique_ptr<engine::EventSink> sink) {
  sink_ = std::move(sink);
  return std::nullopt;
}

std::optional<engine::StreamError> SoundLevelStreamHandler::onCancel(const QVariant&) {
  sink_.reset();
  return std::nullopt;
}

}  // namespace runner
