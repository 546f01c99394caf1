/*
 * Queues audio chunks until a flush supplies a sender, paces them out, then passes new chunks
 * straight through. The flush is a coroutine that suspends after each paced chunk, so addChunk,
 * sendHeldNow and reset can run in between and change the same queue, counters and flags. The loop
 * therefore reads them afresh after each wait, and the generation number tells it that a reset
 * took place.
 */
#include "features/dictation/AudioBuffer.h"

#include "utils/Clock.h"
#include "utils/Logger.h"

#include <cmath>

namespace app {

namespace {

const Logger& logger() {
  static const Logger log(QStringLiteral("AudioBuffer"));
  return log;
}

}  // namespace

std::chrono::milliseconds AudioBuffer::paceOf(qsizetype bytes) {
  // One chunk lasts bytes / 32 ms: 3200 bytes give a wait of 100 ms.
  return std::chrono::milliseconds(std::lround(double(bytes) / kBytesPerMs));
}

void AudioBuffer::addChunk(const QByteArray& chunk) {
  if (ready_) {
    sendLive(chunk);
    return;
  }
  const QDateTime now = Clock::current().now();
  // Only the first chunk sets the start time, so the held time is the age of the whole buffer, and
  // dropping chunks does not shorten it.
  if (!bufferStartTime_) bufferStartTime_ = now;
  chunks_.push_back(chunk);
  bufferedBytes_ += chunk.size();
  if (isBound()) {
    // Queued behind the held chunks of the running flush: only the byte cap applies.
    if (bufferedBytes_ > kMaxBytes) dropMiddleChunks();
    return;
  }
  const qint64 heldMs = bufferStartTime_->msecsTo(now);
  if (heldMs > kMaxHeld.count() || bufferedBytes_ > kMaxBytes) {
    logger().warning(QStringLiteral("Buffer limit reached: %1ms, %2 bytes").arg(heldMs).arg(bufferedBytes_));
    logger().warning(QStringLiteral("WebSocket connection taking longer than expected"));
    dropMiddleChunks();
  }
}

void AudioBuffer::dropMiddleChunks() {
  const qsizetype target = qsizetype(chunks_.size()) / 2;
  while (qsizetype(chunks_.size()) > target && chunks_.size() > size_t(kMinKeptChunks)) {
    // Removes from a fifth of the way in until half the count or 20 chunks remain, whichever is
    // more. With 40 chunks the first removal is at index 8 and the last, at 21 chunks, at index 4.
    const size_t index = size_t(0.2 * double(chunks_.size()));
    bufferedBytes_ -= chunks_[index].size();
    chunks_.erase(chunks_.begin() + qsizetype(index));
    // Without this, a chunk dropped from the paced front would make the flush pace one that was
    // queued later.
    if (int(index) < pacedRemaining_) --pacedRemaining_;
  }
  logger().fine(QStringLiteral("Dropped middle chunks to prevent overflow (keeping start and end)"));
}

void AudioBuffer::sendLive(const QByteArray& chunk) {
  if (const std::optional<QString> failure = send_(chunk)) {
    logger().warning(QStringLiteral("Failed to send audio chunk: ") + *failure);
  }
}

QCoro::Task<> AudioBuffer::flushToWebSocket(Send send) {
  send_ = std::move(send);
  // Taken before the first wait, so a reset is noticed even if another flush has bound a new
  // sender since.
  const quint64 generation = generation_;
  if (chunks_.empty()) {
    logger().info(QStringLiteral("No buffered chunks to flush"));
    ready_ = true;
    co_return;
  }
  // Only what is held now is paced; chunks added during the waits are left for
  // sendAllAndMarkReady.
  pacedRemaining_ = int(chunks_.size());
  logger().info(QStringLiteral("Flushing %1 chunks (%2 bytes) at the natural rate").arg(chunks_.size()).arg(bufferedBytes_));
  int sent = 0;
  while (pacedRemaining_ > 0 && !hurry_ && !ready_) {
    const QByteArray chunk = chunks_.front();
    // The queue, byte total and paced count change together before the wait, because addChunk may
    // drop chunks during it and needs all three to agree.
    chunks_.pop_front();
    bufferedBytes_ -= chunk.size();
    --pacedRemaining_;
    if (const std::optional<QString> failure = send_(chunk)) {
      logger().warning(QStringLiteral("Failed to flush chunk %1: %2").arg(sent + 1).arg(*failure));
      // The rest would fail as well: the buffer goes live and the socket's own failure ends the dictation.
      chunks_.clear();
      bufferedBytes_ = 0;
      break;
    }
    ++sent;
    auto wait = Clock::current().sleep(paceOf(chunk.size()));
    co_await wait;
    // The members now belong to the time after the reset; going on would mark the emptied buffer
    // ready.
    if (generation != generation_) co_return;  // reset while waiting
  }
  if (ready_) co_return;  // sendHeldNow finished it
  logger().info(QStringLiteral("Flushed %1 paced chunks; %2 queued follow unpaced").arg(sent).arg(chunks_.size()));
  sendAllAndMarkReady();
}

void AudioBuffer::sendAllAndMarkReady() {
  while (!chunks_.empty()) {
    const QByteArray chunk = chunks_.front();
    chunks_.pop_front();
    if (const std::optional<QString> failure = send_(chunk)) {
      logger().warning(QStringLiteral("Failed to send audio chunk: ") + *failure);
      chunks_.clear();
      break;
    }
  }
  bufferedBytes_ = 0;
  bufferStartTime_.reset();
  pacedRemaining_ = 0;
  ready_ = true;
}

void AudioBuffer::sendHeldNow() {
  // Set even when no sender is bound yet: the later flush then skips its paced loop and sends
  // everything at once.
  hurry_ = true;
  if (isBound() && !ready_) sendAllAndMarkReady();
}

QVariantMap AudioBuffer::getStats() const {
  const qint64 duration = bufferStartTime_ ? bufferStartTime_->msecsTo(Clock::current().now()) : 0;
  return {{QStringLiteral("bufferedChunks"), int(chunks_.size())},
          {QStringLiteral("bufferedBytes"), qint64(bufferedBytes_)},
          {QStringLiteral("websocketReady"), ready_},
          {QStringLiteral("bufferDurationMs"), duration}};
}

void AudioBuffer::reset() {
  chunks_.clear();
  bufferedBytes_ = 0;
  bufferStartTime_.reset();
  send_ = {};
  ready_ = false;
  hurry_ = false;
  pacedRemaining_ = 0;
  ++generation_;
}

}  // namespace app
