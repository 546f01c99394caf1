#pragma once

#include "runner/recording/AudioSampleBuffer.h"
#include "runner/recording/VideoSampleBuffer.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

// A recording made of computed pictures and tones, stamped on a capture
// clock that starts far from zero (the writer must move it to 0).
class SyntheticMedia {
 public:
  static constexpr int kFrameRate = 24;
  static constexpr std::int64_t kCaptureStartNs = 5'000'000'000'000;

  SyntheticMedia(int width, int height);

  // Frame n, at n / 24 s after the capture start.
  runner::VideoSampleBuffer frame(int n) const;
  // 1024 frames of a 440 Hz stereo float tone (system audio) and a 660 Hz
  // mono 16-bit tone at 44.1 kHz (microphone), starting at block n.
  runner::AudioSampleBuffer systemAudio(int n) const;
  runner::AudioSampleBuffer microphone(int n) const;
  static std::int64_t systemAudioTimeNs(int n);
  static std::int64_t microphoneTimeNs(int n);

 private:
  int width_;
  int height_;
  std::vector<QByteArray> pictures_;  // one second of distinct pictures, reused
};

// What ffprobe finds in a file.
struct ProbedMedia {
  bool ok = false;
  QString error;
  double duration = 0.0;
  double videoStart = -1.0;
  double audioStart = -1.0;
  int videoFrames = 0;
  int audioPackets = 0;
  QString videoCodec;
  QString audioCodec;
  int width = 0;
  int height = 0;
  int audioChannels = 0;
};

ProbedMedia probeMedia(const QString& path);
