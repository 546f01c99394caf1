#include "SyntheticMedia.h"

#include "platform/media/MediaWriter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <vector>

namespace {

constexpr int kWidth = 160;
constexpr int kHeight = 90;
std::int64_t frameUs(int n) { return std::int64_t(n) * 1'000'000 / 24; }

media::MediaWriter::Config videoAndAudio() {
  media::VideoEncoderSettings video;
  video.width = kWidth;
  video.height = kHeight;
  video.averageBitRate = 300'000;
  return {video, media::AudioEncoderSettings{48000, 1, 96000}};
}

struct Segments {
  std::vector<media::MediaSegment> received;
  QByteArray joined() const {
    QByteArray all;
    for (const auto& s : received) all += s.data;
    return all;
  }
};

media::BgraImage picture(const SyntheticMedia& media, int n, runner::VideoSampleBuffer& keep) {
  keep = media.frame(n);
  return {reinterpret_cast<const std::uint8_t*>(keep.pixels.constData()), keep.width, keep.height, keep.bytesPerRow};
}

// A sound source that stops delivering must not hold the video (and with it
// every upload segment) in memory until the end; what it sends late still
// gets into the stream.
TEST(MediaWriter, AStreamThatStopsDeliveringHoldsTheOtherBackOnlyBriefly) {
  Segments segments;
  auto writer = media::MediaWriter::create(videoAndAudio());
  QString error;
  ASSERT_TRUE(writer->addSegmentOutput(2.0, [&](media::MediaSegment s) { segments.received.push_back(s); }, &error))
      << error.toStdString();
  ASSERT_TRUE(writer->start()) << writer->error().toStdString();
  const SyntheticMedia media(kWidth, kHeight);
  runner::VideoSampleBuffer keep;
  const int frames = 12 * 24;
  for (int n = 0; n < frames; ++n) ASSERT_TRUE(writer->appendVideo(picture(media, n, keep), frameUs(n)));
  // Written up to ~3 s before the newest frame: the initialization segment
  // and the 2 s segments that ended by then.
  int mediaSegments = 0;
  for (const auto& s : segments.received) mediaSegments += s.type == media::MediaSegment::Type::separable ? 1 : 0;
  ASSERT_FALSE(segments.received.empty());
  EXPECT_EQ(segments.received.front().type, media::MediaSegment::Type::initialization);
  EXPECT_GE(mediaSegments, 3);

  const std::vector<float> block(1024, 0.1f);
  for (std::int64_t start = 0; start < 12 * 48000; start += 1024) ASSERT_TRUE(writer->appendAudio(start, block));
  ASSERT_TRUE(writer->finish(std::nullopt)) << writer->error().toStdString();
  QTemporaryDir dir;
  QFile file(dir.filePath("joined.mp4"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(segments.joined());
  file.close();
  const ProbedMedia probed = probeMedia(file.fileName());
  ASSERT_TRUE(probed.ok) << probed.error.toStdString();
  EXPECT_EQ(probed.videoFrames, frames);
  EXPECT_GE(probed.audioPackets, 12 * 48000 / 1024);
}

}  // namespace
