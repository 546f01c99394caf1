#pragma once

#include "features/dictation/DictationRecorder.h"

#include <QAudioFormat>
#include <QFile>

#include <memory>

class QAudioSource;
class QIODevice;

namespace app {

// The default microphone as 44.1 kHz mono 16-bit PCM into a WAV file of our
// own writing (the header's sizes are filled in at the stop), read in 50 ms
// pieces: what has not reached us at the stop is lost, so the pieces are short. The file stops
// growing at kMaxSeconds; the capture goes on silently until the stop. UI
// thread: the audio source delivers on it.
class MicrophoneWavRecorder : public DictationRecorder {
 public:
  static constexpr int kSampleRate = 44100;
  static constexpr qint64 kMaxSeconds = 60 * 60;

  MicrophoneWavRecorder();
  ~MicrophoneWavRecorder() override;

  QCoro::Task<> start(QString path) override;
  QCoro::Task<std::optional<QString>> stop() override;
  QCoro::Task<> cancel() override;
  QCoro::Task<> pause() override;
  QCoro::Task<> resume() override;

  // The 44-byte header of a PCM WAV file holding `dataBytes` of `format`.
  static QByteArray wavHeader(const QAudioFormat& format, quint32 dataBytes);

 private:
  void readAvailable();
  void close();

  QAudioFormat format_;
  std::unique_ptr<QAudioSource> source_;
  QIODevice* input_ = nullptr;  // owned by source_
  QFile file_;
  qint64 dataBytes_ = 0;
  bool capped_ = false;
};

}  // namespace app
