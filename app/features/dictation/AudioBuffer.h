#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>

namespace app {

// The microphone chunks of one streaming dictation while its socket is not
// ready: held from the first chunk (so the start of the speech is kept), sent
// at their own pace once the socket opens, then every chunk goes straight
// out. The socket receives the audio in capture order.
//
// Bounded: at most 8 s or 256000 bytes are held; beyond that middle chunks
// are dropped, keeping the start and the newest. Chunks that arrive while the
// held ones are being sent queue behind them and go out unpaced, so the
// socket catches up with the microphone.
//
// UI thread only; times from the app clock. The owner keeps the buffer alive
// while a flush runs; reset() ends a running flush at its next wait.
class AudioBuffer {
 public:
  static constexpr std::chrono::milliseconds kMaxHeld{8000};
  static constexpr qsizetype kMaxBytes = 256000;
  static constexpr int kMinKeptChunks = 20;
  // 16-bit mono at 16000 Hz.
  static constexpr int kBytesPerMs = 32;

  // Sends one frame; an error text when it could not be sent.
  using Send = std::function<std::optional<QString>(const QByteArray& frame)>;

  void addChunk(const QByteArray& chunk);
  // Binds the buffer to `send` and sends the held chunks, each followed by a
  // wait of its own length; then the buffer is ready.
  QCoro::Task<> flushToWebSocket(Send send);
  // The dictation is ending: what is still held goes out at once (when bound;
  // otherwise the flush to come sends it unpaced).
  void sendHeldNow();
  // "bufferedChunks", "bufferedBytes", "websocketReady", "bufferDurationMs".
  QVariantMap getStats() const;
  void reset();

  bool isReady() const { return ready_; }
  bool isBound() const { return bool(send_); }
  int heldChunks() const { return int(chunks_.size()); }
  qsizetype heldBytes() const { return bufferedBytes_; }
  // The wait after a held chunk of `bytes` during the flush.
  static std::chrono::milliseconds paceOf(qsizetype bytes);

 private:
  void dropMiddleChunks();
  // Sends every chunk still held, unpaced, and marks the buffer ready.
  void sendAllAndMarkReady();
  void sendLive(const QByteArray& chunk);

  std::deque<QByteArray> chunks_;
  qsizetype bufferedBytes_ = 0;
  std::optional<QDateTime> bufferStartTime_;
  Send send_;
  bool ready_ = false;
  bool hurry_ = false;
  // How many of the front chunks are still to be sent paced.
  int pacedRemaining_ = 0;
  // A reset ends the flush that was running.
  quint64 generation_ = 0;
};

}  // namespace app
