/*
 * Computes repeatable pictures and tones for the writer tests and reads finished files back
 * through ffprobe. Pictures are drawn once in the constructor and reused, while audio blocks are
 * computed on request. Times and samples depend only on the index, so blocks can be asked for in
 * any order and still join up.
 */
#include "SyntheticMedia.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <cmath>
#include <cstring>

namespace {
constexpr int kBlock = 1024;
constexpr double kTwoPi = 6.283185307179586;
}

SyntheticMedia::SyntheticMedia(int width, int height) : width_(width), height_(height) {
  for (int n = 0; n < kFrameRate; ++n) {
    QByteArray picture(qsizetype(width) * height * 4, Qt::Uninitialized);
    auto* p = reinterpret_cast<std::uint8_t*>(picture.data());
    // The box crosses the picture once a second and stays inside it: at width 160 it is 20 wide
    // and starts at 134 in the last picture.
    const int boxX = n * (width - width / 8) / kFrameRate;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        std::uint8_t* px = p + (std::size_t(y) * width + x) * 4;
        const bool box = x >= boxX && x < boxX + width / 8 && y > height / 3 && y < height * 2 / 3;
        px[0] = box ? 255 : std::uint8_t(x * 255 / width);
        px[1] = box ? 255 : std::uint8_t(y * 255 / height);
        // The shift runs from 0 to 184 over the 24 pictures, below the wrap at 256, so no two have
        // the same red ramp.
        px[2] = box ? 255 : std::uint8_t((x + y + n * 8) & 0xff);
        px[3] = 255;
      }
    }
    pictures_.push_back(picture);
  }
}

runner::VideoSampleBuffer SyntheticMedia::frame(int n) const {
  runner::VideoSampleBuffer f;
  // Multiplying before dividing keeps the truncation from adding up: frame 1 is 41,666,666 ns
  // after the start, frame 24 exactly one second.
  f.presentationTimeNs = kCaptureStartNs + std::int64_t(n) * 1'000'000'000 / kFrameRate;
  f.durationNs = 1'000'000'000 / kFrameRate;
  f.width = width_;
  f.height = height_;
  f.bytesPerRow = width_ * 4;
  f.pixels = pictures_[std::size_t(n % kFrameRate)];
  return f;
}

std::int64_t SyntheticMedia::systemAudioTimeNs(int n) {
  return kCaptureStartNs + std::int64_t(n) * kBlock * 1'000'000'000 / 48000;
}

std::int64_t SyntheticMedia::microphoneTimeNs(int n) {
  // Block 1 starts 23,219,954 ns in, against 21,333,333 ns for system audio, so the two sources'
  // block boundaries drift apart.
  return kCaptureStartNs + std::int64_t(n) * kBlock * 1'000'000'000 / 44100;
}

runner::AudioSampleBuffer SyntheticMedia::systemAudio(int n) const {
  runner::AudioSampleBuffer b;
  b.presentationTimeNs = systemAudioTimeNs(n);
  b.sampleRate = 48000;
  b.channelCount = 2;
  b.frameCount = kBlock;
  QByteArray data(kBlock * 2 * qsizetype(sizeof(float)), Qt::Uninitialized);
  auto* out = reinterpret_cast<float*>(data.data());
  for (int i = 0; i < kBlock; ++i) {
    // The phase comes from the sample's position in the whole recording, so the tone runs on
    // across blocks without a click.
    const float v = 0.5f * float(std::sin(kTwoPi * 440.0 * double(std::int64_t(n) * kBlock + i) / 48000.0));
    out[2 * i] = v;
    out[2 * i + 1] = v;
  }
  // Both channels are interleaved in this single plane.
  b.planes = {data};
  return b;
}

runner::AudioSampleBuffer SyntheticMedia::microphone(int n) const {
  runner::AudioSampleBuffer b;
  b.presentationTimeNs = microphoneTimeNs(n);
  b.sampleRate = 44100;
  b.channelCount = 1;
  b.frameCount = kBlock;
  b.format = runner::AudioSampleBuffer::SampleFormat::int16;
  QByteArray data(kBlock * qsizetype(sizeof(std::int16_t)), Qt::Uninitialized);
  auto* out = reinterpret_cast<std::int16_t*>(data.data());
  for (int i = 0; i < kBlock; ++i) {
    out[i] = std::int16_t(8000 * std::sin(kTwoPi * 660.0 * double(std::int64_t(n) * kBlock + i) / 44100.0));
  }
  b.planes = {data};
  return b;
}

ProbedMedia probeMedia(const QString& path) {
  ProbedMedia m;
  QProcess ffprobe;
  // Counting packets makes ffprobe read the whole file, so videoFrames is a number of packets, not
  // of decoded pictures.
  ffprobe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-count_packets", "-show_entries",
                 "stream=codec_type,codec_name,start_time,nb_read_packets,width,height,channels:format=duration",
                 "-of", "json", path});
  // A failed start, a timeout and a non-zero exit all return with ok still false.
  if (!ffprobe.waitForFinished(60000) || ffprobe.exitCode() != 0) {
    m.error = QString::fromUtf8(ffprobe.readAllStandardError());
    return m;
  }
  const QJsonObject root = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
  // ffprobe writes times and packet counts as JSON strings but width, height and channels as
  // numbers, hence the two ways of reading them.
  m.duration = root["format"].toObject()["duration"].toString().toDouble();
  for (const QJsonValue& value : root["streams"].toArray()) {
    const QJsonObject s = value.toObject();
    if (s["codec_type"].toString() == "video") {
      m.videoCodec = s["codec_name"].toString();
      m.videoStart = s["start_time"].toString().toDouble();
      m.videoFrames = s["nb_read_packets"].toString().toInt();
      m.width = s["width"].toInt();
      m.height = s["height"].toInt();
    } else if (s["codec_type"].toString() == "audio") {
      m.audioCodec = s["codec_name"].toString();
      m.audioStart = s["start_time"].toString().toDouble();
      m.audioPackets = s["nb_read_packets"].toString().toInt();
      m.audioChannels = s["channels"].toInt();
    }
  }
  m.ok = true;
  return m;
}
