#include "Ffprobe.h"
#include "SyntheticMedia.h"

#include "platform/media/MediaWriter.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>

#include <map>
#include <random>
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

struct Packet {
  double timeS = 0;
  qint64 bytes = 0;
  bool key = false;
};

// The video packets of a file, in presentation order.
std::vector<Packet> videoPackets(const QString& path) {
  QProcess probe;
  probe.start(QStringLiteral("ffprobe"), {"-v", "error", "-select_streams", "v:0", "-show_entries",
                                          "packet=pts_time,size,flags", "-of", "csv=p=0", path});
  EXPECT_TRUE(probe.waitForFinished(60000));
  std::vector<Packet> packets;
  for (const QByteArray& line : probe.readAllStandardOutput().split('\n')) {
    const QList<QByteArray> fields = line.trimmed().split(',');
    if (fields.size() < 3) continue;
    packets.push_back({fields[0].toDouble(), fields[1].toLongLong(), fields[2].startsWith('K')});
  }
  std::sort(packets.begin(), packets.end(), [](const Packet& a, const Packet& b) { return a.timeS < b.timeS; });
  return packets;
}

// Where the file's video stream ends, by its own header: start plus duration.
double probeStreamEnds(const QString& path) {
  const auto probed =
      testsupport::ffprobeJson(path, QStringLiteral("stream=start_time,duration"), nullptr, {"-select_streams", "v:0"});
  if (!probed) return -1.0;
  const QJsonObject stream = probed->value("streams").toArray().first().toObject();
  return stream.value("start_time").toString().toDouble() + stream.value("duration").toString().toDouble();
}

// What the encoder does before the first picture (its warm-up) never shows:
// the file holds exactly the pictures given, at their times, from a key
// frame at zero.
TEST(MediaWriter, TheFileHoldsExactlyThePicturesGivenFromAKeyFrameAtZero) {
  QTemporaryDir dir;
  const QString path = dir.filePath("pictures.mp4");
  // Large enough for x264 to run its frame threads, which hold pictures back.
  constexpr int width = 640, height = 360;
  media::VideoEncoderSettings video;
  video.width = width;
  video.height = height;
  auto writer = media::MediaWriter::create({video, std::nullopt});
  QString error;
  ASSERT_TRUE(writer->addFileOutput(path, false, &error)) << error.toStdString();
  ASSERT_TRUE(writer->start()) << writer->error().toStdString();
  const SyntheticMedia media(width, height);
  runner::VideoSampleBuffer keep;
  const int frames = 30;
  for (int n = 0; n < frames; ++n) ASSERT_TRUE(writer->appendVideo(picture(media, n, keep), frameUs(n)));
  ASSERT_TRUE(writer->finish(std::nullopt)) << writer->error().toStdString();
  const std::vector<Packet> packets = videoPackets(path);
  ASSERT_EQ(int(packets.size()), frames);
  EXPECT_TRUE(packets.front().key);
  for (int n = 0; n < frames; ++n) EXPECT_NEAR(packets[size_t(n)].timeS, double(frameUs(n)) / 1e6, 0.0001) << n;
  // Decodes from its start without errors.
  QProcess decode;
  decode.start(QStringLiteral("ffmpeg"), {"-v", "error", "-xerror", "-i", path, "-f", "null", "-"});
  ASSERT_TRUE(decode.waitForFinished(60000));
  EXPECT_EQ(decode.exitCode(), 0) << decode.readAllStandardError().toStdString();
  EXPECT_TRUE(decode.readAllStandardError().isEmpty());
}

// A still start saves average-bit-rate budget; the rate cap keeps the
// encoder from spending it in a burst the upload would have to carry.
TEST(MediaWriter, AfterAStillStartNoSecondCarriesMoreThanTheCapAllows) {
  QTemporaryDir dir;
  const QString path = dir.filePath("still_then_noise.mp4");
  media::VideoEncoderSettings video;
  video.width = 320;
  video.height = 180;
  video.averageBitRate = 200'000;
  video.maxBitRate = 300'000;
  video.rateBufferBits = 200'000;
  auto writer = media::MediaWriter::create({video, std::nullopt});
  QString error;
  ASSERT_TRUE(writer->addFileOutput(path, false, &error)) << error.toStdString();
  ASSERT_TRUE(writer->start()) << writer->error().toStdString();
  // 6 s of one grey picture, then 4 s of noise (which no budget is enough for).
  QByteArray pixels(320 * 180 * 4, char(100));
  std::mt19937 random(7);
  const int frames = 10 * 24;
  for (int n = 0; n < frames; ++n) {
    if (n >= 6 * 24) {
      for (char& byte : pixels) byte = char(random());
    }
    const media::BgraImage image{reinterpret_cast<const std::uint8_t*>(pixels.constData()), 320, 180, 320 * 4};
    ASSERT_TRUE(writer->appendVideo(image, frameUs(n)));
  }
  ASSERT_TRUE(writer->finish(std::nullopt)) << writer->error().toStdString();
  std::map<int, double> bitsPerSecond;
  for (const Packet& p : videoPackets(path)) bitsPerSecond[int(p.timeS)] += double(p.bytes) * 8;
  ASSERT_EQ(bitsPerSecond.size(), 10u);
  // A second holds at most the buffer and a second's worth of the cap.
  for (const auto& [second, bits] : bitsPerSecond) {
    EXPECT_LE(bits, 1.1 * (video.rateBufferBits + video.maxBitRate)) << "second " << second;
  }
  EXPECT_GT(bitsPerSecond[8], 0.8 * video.maxBitRate) << "noise takes what the cap allows";
}

// A recorder starved of frames hands them over far apart; the file still
// ends where its last picture ends, reordered frames or not (a track cut
// short would end the picture long before the sound).
TEST(MediaWriter, FramesFarApartEndTheFileWithTheLastPicture) {
  for (const bool reordering : {true, false}) {
    SCOPED_TRACE(reordering ? "with reordered frames" : "in order");
    QTemporaryDir dir;
    const QString path = dir.filePath("sparse.mp4");
    media::VideoEncoderSettings video;
    video.width = 320;
    video.height = 180;
    video.allowFrameReordering = reordering;
    auto writer = media::MediaWriter::create({video, std::nullopt});
    QString error;
    ASSERT_TRUE(writer->addFileOutput(path, false, &error)) << error.toStdString();
    ASSERT_TRUE(writer->start()) << writer->error().toStdString();
    const SyntheticMedia media(320, 180);
    runner::VideoSampleBuffer keep;
    // Every fifth frame of three seconds, then a run of regular ones.
    std::vector<int> shown;
    for (int n = 0; n < 60; n += 5) shown.push_back(n);
    for (int n = 60; n < 64; ++n) shown.push_back(n);
    for (const int n : shown) ASSERT_TRUE(writer->appendVideo(picture(media, n, keep), frameUs(n)));
    ASSERT_TRUE(writer->finish(frameUs(64))) << writer->error().toStdString();
    const auto streams = probeStreamEnds(path);
    EXPECT_NEAR(streams, double(frameUs(64)) / 1e6, 0.01);
    EXPECT_EQ(int(videoPackets(path).size()), int(shown.size()));
  }
}

}  // namespace
