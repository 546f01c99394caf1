#pragma once

#include <QObject>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>

namespace media {
class AudioResampler;
class MediaWriter;
}

namespace platform::capture {
class PulseConnection;
class PulseRecordStream;
struct CapturedAudio;
}

namespace runner {

// Records the sound server's default input into an AAC file (an MPEG-4
// container) at the given path, as the voice recorder's settings say.
//
// Threads: made and started on any one thread while nothing else touches it
// (both may take long), then stopped on the main thread. Blocks arrive on the
// sound server's loop thread and are resampled and encoded on the recorder's
// own worker; stop() waits for the worker to finish the file.
class AudioFileRecorder {
 public:
  struct Settings {
    int sampleRate = 44100;
    int channels = 1;
    int bitRate = 128000;
  };
  // Told once the file is finished: whether it was written without fault, and
  // the encoder's error when there was one. Main thread.
  using FinishHandler = std::function<void(bool successfully, const std::optional<QString>& error)>;

  // Opens the file for writing; null with `error` when it cannot be made.
  static std::unique_ptr<AudioFileRecorder> create(platform::capture::PulseConnection& soundServer, const QString& path,
                                                   Settings settings, QString* error);
  ~AudioFileRecorder();  // stops
  AudioFileRecorder(const AudioFileRecorder&) = delete;
  AudioFileRecorder& operator=(const AudioFileRecorder&) = delete;

  void setFinishHandler(FinishHandler handler) { onFinish_ = std::move(handler); }
  // Starts recording the default input; false when it cannot (no input, the
  // server refused) or after stop, with the server's reason in `error` when
  // it gave or missed one. Any one thread at a time.
  bool record(QString* error = nullptr);
  // Ends the file. Nothing more is recorded afterwards.
  void stop();
  bool isRecording() const { return recording_; }

 private:
  AudioFileRecorder(platform::capture::PulseConnection& soundServer, std::unique_ptr<media::MediaWriter> writer,
                    Settings settings);
  void encode(const platform::capture::CapturedAudio& block);  // worker

  platform::capture::PulseConnection& soundServer_;
  Settings settings_;
  std::unique_ptr<media::MediaWriter> writer_;       // worker only, once recording
  std::unique_ptr<media::AudioResampler> resampler_; // worker only
  std::unique_ptr<platform::capture::PulseRecordStream> stream_;
  QThread worker_;
  QObject workerContext_;
  std::int64_t framesWritten_ = 0;  // worker only
  bool recording_ = false;
  bool finished_ = false;
  FinishHandler onFinish_;
};

}  // namespace runner
