/*
 * Sends lists of random levels to the app while it listens. onListen stores the sink and starts a
 * repeating timer, a tick sends one list, and onCancel stops the timer and drops the sink.
 */
#include "runner/channels/SoundLevelStreamHandler.h"

#include "runner/support/RunnerLog.h"

#include "timing/Clock.h"

#include <QRandomGenerator>
#include <QVariantList>

namespace runner {

namespace {

QVariantList randomLevels() {
  QVariantList levels;
  levels.reserve(SoundLevelStreamHandler::kLevelsPerEvent);
  auto* random = QRandomGenerator::global();
  for (int i = 0; i < SoundLevelStreamHandler::kLevelsPerEvent; ++i) {
    // generateDouble lies in [0, 1), so 0.25 gives -15 and 0.5 gives -30.
    levels.append(-60.0 * random->generateDouble());
  }
  return levels;
}

}  // namespace

std::optional<engine::StreamError> SoundLevelStreamHandler::onListen(const QVariant&,
                                                                    std::unique_ptr<engine::EventSink> sink) {
  consoleLine(QStringLiteral("🎵 Sound level stream started"));
  sink_ = std::move(sink);
  // Each tick sends through the sink of this listen, not a later one's.
  std::weak_ptr<engine::EventSink> tickSink = sink_;
  timer_ = timing::Clock::current().repeating(std::chrono::milliseconds(100), [tickSink] {
    if (const auto sink = tickSink.lock()) sink->success(randomLevels());
  });
  return std::nullopt;
}

std::optional<engine::StreamError> SoundLevelStreamHandler::onCancel(const QVariant&) {
  consoleLine(QStringLiteral("🎵 Sound level stream cancelled"));
  timer_.cancel();
  // With the sink dropped, the weak pointer held by the tick no longer locks, unless someone else
  // still shares the sink.
  sink_.reset();
  return std::nullopt;
}

}  // namespace runner
