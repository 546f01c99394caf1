/*
 * Makes real fragmented-MP4 segments with ffmpeg and measures media files with ffprobe. Each
 * source is built on first use, in its own subfolder of one shared temporary folder, and then kept
 * for the rest of the process. Both tools must be on the PATH.
 */
#include "FMP4Source.h"

#include "BackupFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace segmenttest {
namespace {

QTemporaryDir& workDir() {
  // Being static, the folder outlives the single tests, so the playlist paths in the cached
  // sources stay valid until the process ends.
  static QTemporaryDir dir;
  return dir;
}

QByteArray run(const QString& program, const QStringList& args, int* exitCode = nullptr, QByteArray* err = nullptr) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(120000);
  // A crashed program reports -1, which callers checking for 0 treat as a failure.
  if (exitCode) *exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  if (err) *err = p.readAllStandardError();
  return p.readAllStandardOutput();
}

FMP4Source make(const QString& name, const QStringList& inputs, const QStringList& codecs, const QString& segmentTime) {
  const QString folder = workDir().filePath(name);
  QDir().mkpath(folder);
  QStringList args{QStringLiteral("-v"), QStringLiteral("error")};
  args << inputs << codecs
       << QStringList{"-f", "hls", "-hls_segment_type", "fmp4", "-hls_time", segmentTime, "-hls_playlist_type", "vod",
                      "-hls_fmp4_init_filename", "init.mp4", "-hls_segment_filename", folder + "/seg_%d.m4s",
                      folder + "/out.m3u8"};
  int code = 0;
  QByteArray err;
  run(QStringLiteral("ffmpeg"), args, &code, &err);
  // EXPECT rather than ASSERT, as ASSERT can't be used in a function that returns a value; after a
  // failure the code still goes on to read whatever files exist.
  EXPECT_EQ(code, 0) << err.constData();
  FMP4Source source;
  source.playlist = folder + QStringLiteral("/out.m3u8");
  source.init = readAll(folder + QStringLiteral("/init.mp4"));
  // Counts up from 0, as `%d` does in the segment names, and stops at the first missing number.
  for (int i = 0; QFile::exists(folder + QStringLiteral("/seg_%1.m4s").arg(i)); ++i) {
    source.media.append(readAll(folder + QStringLiteral("/seg_%1.m4s").arg(i)));
  }
  return source;
}

const QStringList kVideoInputs{"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=24", "-f", "lavfi", "-i",
                               "sine=frequency=440:sample_rate=48000"};

QStringList videoCodecs(const QString& seconds, const QString& gop) {
  // The HLS muxer cuts video at key frames, so their spacing has to fit the segment time: at 24
  // fps a `gop` of 24 gives one per second, and 6 gives one every 0.25 s. Turning scene-cut
  // detection off keeps extra key frames out.
  return {"-t", seconds, "-c:v", "libx264", "-preset", "ultrafast", "-g", gop, "-keyint_min", gop,
          "-sc_threshold", "0", "-c:a", "aac"};
}

}  // namespace

const FMP4Source& videoSource() {
  static const FMP4Source source = make(QStringLiteral("video"), kVideoInputs, videoCodecs("6", "24"), "1");
  return source;
}

const FMP4Source& audioSource() {
  static const FMP4Source source =
      make(QStringLiteral("audio"), {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000"},
           {"-t", "6", "-c:a", "aac"}, "1");
  return source;
}

const FMP4Source& shortVideoSource() {
  static const FMP4Source source = make(QStringLiteral("short"), kVideoInputs, videoCodecs("4", "6"), "0.25");
  return source;
}

QString shortVideoFolder() {
  // Called for its effect: the first call makes the files that the returned folder must hold.
  shortVideoSource();
  return workDir().filePath(QStringLiteral("short"));
}

MediaCounts countMedia(const QString& path) {
  // One decoding pass lists every frame; decoding errors show on standard error.
  MediaCounts counts;
  int code = 0;
  QByteArray err;
  const QByteArray frames = run(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries",
                                                            "frame=media_type,nb_samples", "-of", "csv=p=0", path},
                                &code, &err);
  for (const QByteArray& line : frames.split('\n')) {
    const QList<QByteArray> fields = line.trimmed().split(',');
    // `split` returns at least one field even for the empty last line, so `fields[0]` exists. A
    // line "audio,1024" adds 1024 samples.
    if (fields[0] == "video") ++counts.videoFrames;
    if (fields[0] == "audio" && fields.size() > 1) counts.audioSamples += fields[1].toLongLong();
  }
  // The exit code alone isn't enough, as ffprobe can print decoding errors and still exit with 0.
  counts.decodesCleanly = code == 0 && err.trimmed().isEmpty();
  return counts;
}

}  // namespace segmenttest
