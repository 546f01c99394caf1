#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>

namespace app {

// The batch road's capture device: the microphone into one WAV file. UI
// thread; each operation raises on failure.
class DictationRecorder {
 public:
  virtual ~DictationRecorder() = default;

  // Records into `path` (created or replaced).
  virtual QCoro::Task<> start(QString path) = 0;
  // The finished file's path; none when nothing was recording.
  virtual QCoro::Task<std::optional<QString>> stop() = 0;
  // Stops and removes the file.
  virtual QCoro::Task<> cancel() = 0;
  virtual QCoro::Task<> pause() = 0;
  virtual QCoro::Task<> resume() = 0;

  // The default microphone (MicrophoneWavRecorder, in the multimedia
  // library, loaded at the first start); without that library the start
  // raises the reason.
  static std::unique_ptr<DictationRecorder> microphone();
};

}  // namespace app
