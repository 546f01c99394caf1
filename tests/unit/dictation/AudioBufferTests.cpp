// The held microphone audio of a streaming dictation on virtual time: what is
// kept while the socket connects, how fast the backlog goes out, and that the
// socket gets the audio in capture order.
#include "LibraryTestKit.h"
#include "SessionTestKit.h"
#include "TestWait.h"

#include "features/dictation/AudioBuffer.h"

#include <gtest/gtest.h>

namespace dictationtest {
namespace {

using app::AudioBuffer;
using namespace std::chrono_literals;

// Chunk n: 512 bytes (16 ms) whose first four bytes carry n.
QByteArray chunk(int n, int size = 512) {
  QByteArray bytes(size, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = char((n >> (8 * i)) & 0xff);
  return bytes;
}
int numberOf(const QByteArray& bytes) {
  int n = 0;
  for (int i = 0; i < 4; ++i) n |= int(quint8(bytes[i])) << (8 * i);
  return n;
}

struct Wire {
  std::vector<int> frames;
  std::vector<qint64> at;  // ms since the test began
  AudioBuffer::Send send(const QDateTime& start) {
    return [this, start](const QByteArray& frame) -> std::optional<QString> {
      frames.push_back(numberOf(frame));
      at.push_back(start.msecsTo(app::Clock::current().now()));
      return std::nullopt;
    };
  }
};

TEST(AudioBufferHolding, WhatIsHeldBeforeTheSocketIsReady) {
  struct Case {
    const char* name;
    int chunks;
    int size;
    std::chrono::milliseconds every;
    std::vector<int> expectFront;  // the first held chunk numbers
    int expectHeld;
    int expectNewest;  // the number of the last held chunk
  };
  const std::vector<Case> cases = {
      // 12 s of 16 ms chunks: the first four and the sixteen newest.
      {"12 s held", 750, 512, 16ms, {0, 1, 2, 3, 734}, 20, 749},
      // Under both limits all is kept.
      {"2 s held", 125, 512, 16ms, {0, 1, 2, 3, 4}, 125, 124},
      // Large chunks reach the byte limit long before 8 s: halved, at least 20 kept.
      {"byte limit", 300, 4096, 1ms, {0, 1, 2, 3}, 0, 299},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sessiontest::VirtualTime time;
    AudioBuffer buffer;
    for (int i = 0; i < c.chunks; ++i) {
      buffer.addChunk(chunk(i, c.size));
      time.clock.advance(c.every);
    }
    if (c.expectHeld) {
      EXPECT_EQ(buffer.heldChunks(), c.expectHeld);
    } else {
      EXPECT_LE(buffer.heldBytes(), AudioBuffer::kMaxBytes);
      EXPECT_GE(buffer.heldChunks(), AudioBuffer::kMinKeptChunks);
    }
    EXPECT_EQ(buffer.heldBytes(), qsizetype(buffer.heldChunks()) * c.size);
    EXPECT_EQ(buffer.getStats()["bufferedChunks"].toInt(), buffer.heldChunks());
    EXPECT_FALSE(buffer.getStats()["websocketReady"].toBool());

    Wire wire;
    auto flush = buffer.flushToWebSocket(wire.send(time.clock.now()));
    while (!flush.isReady()) time.clock.advance(1ms);
    ASSERT_EQ(int(wire.frames.size()), c.expectHeld ? c.expectHeld : int(wire.frames.size()));
    for (size_t i = 0; i < c.expectFront.size(); ++i) EXPECT_EQ(wire.frames[i], c.expectFront[i]) << i;
    EXPECT_EQ(wire.frames.back(), c.expectNewest);
    EXPECT_TRUE(std::is_sorted(wire.frames.begin(), wire.frames.end()));
    EXPECT_TRUE(buffer.isReady());
    EXPECT_EQ(buffer.heldChunks(), 0);
  }
}

TEST(AudioBufferFlush, TheBacklogGoesOutAtItsOwnPaceThenLiveInCaptureOrder) {
  sessiontest::VirtualTime time;
  const QDateTime start = time.clock.now();
  AudioBuffer buffer;
  for (int i = 0; i < 3; ++i) buffer.addChunk(chunk(i));
  Wire wire;
  auto flush = buffer.flushToWebSocket(wire.send(start));
  // The first at once, then each 512-byte chunk is followed by 16 ms.
  EXPECT_EQ(wire.frames, (std::vector<int>{0}));
  time.clock.advance(15ms);
  EXPECT_EQ(wire.frames.size(), 1u);
  time.clock.advance(1ms);
  EXPECT_EQ(wire.frames, (std::vector<int>{0, 1}));
  // Chunks of the microphone during the flush queue behind the held ones.
  buffer.addChunk(chunk(3));
  buffer.addChunk(chunk(4));
  EXPECT_FALSE(buffer.isReady());
  time.clock.advance(16ms);
  EXPECT_EQ(wire.frames, (std::vector<int>{0, 1, 2}));
  // After the last held one's own 16 ms the queued ones follow unpaced.
  time.clock.advance(16ms);
  EXPECT_TRUE(flush.isReady());
  EXPECT_TRUE(buffer.isReady());
  EXPECT_EQ(wire.frames, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(wire.at, (std::vector<qint64>{0, 16, 32, 48, 48}));
  buffer.addChunk(chunk(5));
  EXPECT_EQ(wire.frames.back(), 5);
  EXPECT_EQ(AudioBuffer::paceOf(512), 16ms);
  EXPECT_EQ(AudioBuffer::paceOf(520), 16ms);
  EXPECT_EQ(AudioBuffer::paceOf(528), 17ms);
}

TEST(AudioBufferFlush, AReadySocketBeforeAnyChunkSendsEverythingLive) {
  sessiontest::VirtualTime time;
  AudioBuffer buffer;
  Wire wire;
  auto flush = buffer.flushToWebSocket(wire.send(time.clock.now()));
  EXPECT_TRUE(flush.isReady());
  EXPECT_TRUE(buffer.isReady());
  buffer.addChunk(chunk(0));
  buffer.addChunk(chunk(1));
  EXPECT_EQ(wire.frames, (std::vector<int>{0, 1}));
  EXPECT_EQ(time.clock.pendingTimers(), 0);
}

TEST(AudioBufferFlush, TheEndOfTheDictationSendsWhatIsHeldAtOnce) {
  sessiontest::VirtualTime time;
  // During a flush: the rest goes out without waiting.
  {
    AudioBuffer buffer;
    for (int i = 0; i < 10; ++i) buffer.addChunk(chunk(i));
    Wire wire;
    auto flush = buffer.flushToWebSocket(wire.send(time.clock.now()));
    buffer.addChunk(chunk(10));
    buffer.sendHeldNow();
    EXPECT_EQ(wire.frames.size(), 11u);
    EXPECT_TRUE(std::is_sorted(wire.frames.begin(), wire.frames.end()));
    time.clock.advance(16ms);
    EXPECT_TRUE(flush.isReady());
    EXPECT_EQ(wire.frames.size(), 11u);
  }
  // Before the socket opened: the flush to come sends it unpaced.
  {
    AudioBuffer buffer;
    for (int i = 0; i < 10; ++i) buffer.addChunk(chunk(i));
    buffer.sendHeldNow();
    Wire wire;
    auto flush = buffer.flushToWebSocket(wire.send(time.clock.now()));
    EXPECT_TRUE(flush.isReady());
    EXPECT_EQ(wire.frames.size(), 10u);
  }
}

TEST(AudioBufferFlush, AFailedSendEndsTheFlushAndAResetEndsAWaitingOne) {
  sessiontest::VirtualTime time;
  {
    AudioBuffer buffer;
    for (int i = 0; i < 5; ++i) buffer.addChunk(chunk(i));
    int sent = 0;
    auto flush = buffer.flushToWebSocket([&](const QByteArray&) -> std::optional<QString> {
      if (++sent == 2) return QStringLiteral("closed");
      return std::nullopt;
    });
    time.clock.advance(16ms);
    EXPECT_TRUE(flush.isReady());
    EXPECT_TRUE(buffer.isReady());
    EXPECT_EQ(sent, 2);
  }
  {
    AudioBuffer buffer;
    for (int i = 0; i < 5; ++i) buffer.addChunk(chunk(i));
    int sent = 0;
    auto flush = buffer.flushToWebSocket([&](const QByteArray&) -> std::optional<QString> {
      ++sent;
      return std::nullopt;
    });
    buffer.reset();
    time.clock.advance(100ms);
    EXPECT_TRUE(flush.isReady());
    EXPECT_EQ(sent, 1);
    EXPECT_FALSE(buffer.isReady());
    EXPECT_EQ(buffer.getStats()["bufferDurationMs"].toLongLong(), 0);
  }
}

}  // namespace
}  // namespace dictationtest
