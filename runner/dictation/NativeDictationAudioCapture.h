#pragma once

#include "engine/EventSink.h"
#include "platform/capture/PulseRecordStream.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

namespace media {
class AudioResampler;
}

namespace platform::capture {
class PulseConnection;
}

namespace runner {

// A failure of the dictation capture: its own codes in its domain, or the
// sound server's refusal passed on as the server reported it.
struct DictationCaptureError {
  QString domain;
  int code = 0;
  QString description;
};

// The dictation microphone stream: records the default input of the sound
// server, converts every block to 16 kHz mono signed 16-bit little-endian PCM
// and sends it as one byte-array event, then the end-of-stream marker after a
// stop. Idle -> Capturing <-> Paused -> Idle.
//
// Threads: control, the sink and every event on the main thread. Blocks are
// converted on the sound server's loop thread and handed to the main thread;
// one that arrives after stop (or after a newer start) is dropped, so nothing
// follows the end-of-stream marker.
class NativeDictationAudioCapture : public QObject {
  Q_OBJECT

 public:
  static constexpr int kSampleRate = 16000;
  static constexpr int kChannels = 1;
  static inline const QString kErrorDomain = QStringLiteral("NativeDictationAudioCapture");

  explicit NativeDictationAudioCapture(platform::capture::PulseConnection& soundServer);
  ~NativeDictationAudioCapture() override;  // stops recording first

  // Already capturing (paused or not): logs and succeeds without change.
  std::optional<DictationCaptureError> startCapture();
  // As startCapture, once the sound server has answered a question asked
  // off the main thread: a server that hangs fails the start with why while
  // the main thread goes on. A stop while it asks means no capture starts.
  QCoro::Task<std::optional<DictationCaptureError>> startCaptureChecked();
  void stopCapture();
  std::optional<DictationCaptureError> pauseCapture();
  std::optional<DictationCaptureError> resumeCapture();
  // From a successful start until stop, paused included.
  bool isCapturing() const { return isCapturing_; }
  bool isPaused() const { return isPaused_; }

  // Null: events are dropped (before the first listen, after a cancel).
  void setEventSink(std::unique_ptr<engine::EventSink> sink) { eventSink_ = std::move(sink); }
  engine::EventSink* eventSink() const { return eventSink_.get(); }

 private:
  std::optional<DictationCaptureError> startStream();
  void deliver(quint64 generation, const QByteArray& chunk);
  // Where blocks go from the loop thread: the capture while it lives (a
  // start off the main thread may open a stream the capture never takes).
  struct Gate {
    std::mutex mutex;
    NativeDictationAudioCapture* owner = nullptr;
  };
  struct Opened;
  std::optional<DictationCaptureError> take(Opened opened, std::chrono::steady_clock::time_point started);
  static Opened openInput(platform::capture::PulseConnection& soundServer, std::shared_ptr<Gate> gate,
                          quint64 generation);
  static platform::capture::PulseRecordStream::BlockHandler blockHandler(std::shared_ptr<Gate> gate, quint64 generation,
                                                                         media::AudioResampler* resampler);

  std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();

  platform::capture::PulseConnection& soundServer_;
  std::unique_ptr<platform::capture::PulseRecordStream> stream_;  // from start until stop
  std::unique_ptr<media::AudioResampler> resampler_;              // used on the loop thread only
  QString inputSource_;
  std::unique_ptr<engine::EventSink> eventSink_;
  bool isCapturing_ = false;
  bool isPaused_ = false;
  quint64 stops_ = 0;  // stopCapture() calls, so a start that was asking knows of one
  quint64 generation_ = 0;  // one per start: late blocks of an earlier capture are dropped
};

}  // namespace runner
