// CPU per recorded second and peak memory of a whole 1080p24 screen
// recording with live upload, beside ffmpeg recording the same screen in the
// same run.
//
// The recorder: the grabber (MIT-SHM), system audio and microphone mixed to
// mono AAC 96k, one x264 encode (superfast, High, 4:2:0, 2 Mbit/s ABR capped
// at 3 Mbit/s over a 2 Mbit buffer, no B-frames, key frames every 48 frames and at least every 2 s, scenecut off,
// 4 threads) feeding the recording file (faststart), the chunk backup file
// and the fragmented stream, whose segments go to the crash backup and, in
// 5 MiB parts, to the fake service (tests/fake_service, started here) through
// the real upload engine. Its CPU runs from start until the service has
// the whole recording.
//
// ffmpeg, twice:
// - matched: the same capture and encoder settings into one MP4:
//     ffmpeg -f x11grab -framerate 24 -draw_mouse 0 -i $DISPLAY -fps_mode passthrough
//            -c:v libx264 -preset superfast -profile:v high -pix_fmt yuv420p -b:v 2M
//            -enc_time_base 1:90000 -maxrate 3M -bufsize 2M -g 48 -bf 0 -x264-params scenecut=0 -force_key_frames expr:gte(t,n_forced*2)
//            -threads 4 out.mp4
//   No audio: with pulse inputs beside x11grab, ffmpeg 5.1 keeps only a
//   fraction of the frames (96 of 240 in 10 s here), which would flatter it.
//   The recorder's own audio, two extra outputs, backup and upload are all
//   in its count.
// - as the target was first written: ffmpeg -f x11grab -framerate 24 -i
//   $DISPLAY -c:v libx264 -preset veryfast out.mp4. That one encodes 4:4:4
//   (ffmpeg keeps the chroma of RGB input), at CRF 23 with 3 B-frames and
//   x264's automatic 12 threads, and its constant-rate output repeats and
//   drops frames to fill the grid; no audio, one file, no upload.
//
// Counters (the target: ratio <= 1.0, recorder_peak_mib < 400):
//   recorder_cpu_per_s, ffmpeg_cpu_per_s (matched), ratio (recorder/matched),
//   ffmpeg_plain_cpu_per_s, ratio_plain, recorder_peak_mib, ffmpeg_peak_mib,
//   ffmpeg_plain_peak_mib, recorder_frames and ffmpeg_frames (video packets
//   in each file: a side that drops frames does less work), ratio_per_frame
//   (the ratio of CPU per encoded frame), uploaded (1: the
//   service has the recording); recorder_kept_pct and ffmpeg_kept_pct (the
//   frames in each file per 24 a second of its recording's wall time),
//   recorder_wall_s (from the start's answer to the stop) and
//   recorder_duration_s (the recording file's length), their difference in
//   recorder_duration_error_ms; recorder_gaps_within_5ms_pct,
//   recorder_max_gap_ms and recorder_gaps_over_100ms (between the recording
//   file's video packets, which carry the frames' capture times; the target
//   at load 8: 99 % within 41.7 +- 5 ms, none over 100 ms) and the same of
//   the matched ffmpeg (ffmpeg_gaps_..., its packets at the wall clock's
//   time of each grab, on a 90 kHz encoder clock as ours). The load is the machine's: run it beside
//   `stress-ng --cpu 16` for load 30. VANTREL_BENCH_KEEP_RECORDING: a path
//   the recorder's file is copied to.
#include "PacketTimes.h"
#include "RecorderBenchSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using benchsupport::cpuSeconds;
using benchsupport::peakMiB;
using benchsupport::runEventsUntil;

constexpr int kSeconds = 20;

int videoPackets(const QString& file) {
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-select_streams", "v", "-count_packets", "-show_entries",
                          "stream=nb_read_packets", "-of", "csv=p=0", file});
  probe.waitForFinished(60000);
  return probe.readAllStandardOutput().trimmed().toInt();
}

double durationSeconds(const QString& file) {
  QProcess probe;
  probe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file});
  probe.waitForFinished(60000);
  return probe.readAllStandardOutput().trimmed().toDouble();
}

struct Side {
  double cpu = 0;
  double peakMiB = 0;
  int frames = 0;
  bool uploaded = false;
  double wallSeconds = kSeconds;
  double durationSeconds = 0;
  benchsupport::Gaps gaps;
};

Side recorderSide(const QString& dir, const benchsupport::FakeServiceProcess& service) {
  benchsupport::RecorderHarness rig(dir, service);
  const runner::RecordingStartRequest request = rig.screenRequest(dir + "/rec.mp4");
  Side side;
  const double before = cpuSeconds();
  if (auto error = QCoro::waitFor(rig.recorder->startMacRecording(request))) {
    qFatal("start: %s", qPrintable(error->description()));
  }
  QElapsedTimer wall;
  wall.start();
  runEventsUntil(kSeconds * 1000);
  side.wallSeconds = double(wall.nsecsElapsed()) / 1e9;
  const auto outcome = QCoro::waitFor(rig.recorder->stopMacRecording());
  if (!std::holds_alternative<runner::StopRecordingResult>(outcome)) qFatal("stop failed");
  runEventsUntil(60000, [&] { return rig.uploaded; });
  side.cpu = cpuSeconds() - before;
  side.peakMiB = peakMiB();
  side.uploaded = rig.uploaded;
  side.frames = videoPackets(request.filePath);
  side.durationSeconds = durationSeconds(request.filePath);
  side.gaps = benchsupport::gapsOf(benchsupport::packetTimesMs(request.filePath));
  // To play it back afterwards.
  if (const QString keep = qEnvironmentVariable("VANTREL_BENCH_KEEP_RECORDING"); !keep.isEmpty()) {
    QFile::remove(keep);
    QFile::copy(request.filePath, keep);
  }
  return side;
}

// ffmpeg under /usr/bin/time, which reports its CPU and peak of that one run.
Side ffmpegSide(const QString& out, QStringList args) {
  const QString report = out + ".time";
  QStringList command{"-f", "%U %S %M", "-o", report, "ffmpeg", "-v", "error", "-y"};
  command << args << "-t" << QString::number(kSeconds) << out;
  QProcess ffmpeg;
  ffmpeg.start("/usr/bin/time", command);
  ffmpeg.waitForFinished(-1);
  if (ffmpeg.exitCode() != 0) qFatal("ffmpeg failed: %s", ffmpeg.readAllStandardError().constData());
  QFile file(report);
  if (!file.open(QIODevice::ReadOnly)) qFatal("no time report");
  const QList<QByteArray> fields = file.readAll().trimmed().split('\n').last().split(' ');
  Side side;
  side.cpu = fields.value(0).toDouble() + fields.value(1).toDouble();
  side.peakMiB = fields.value(2).toDouble() / 1024.0;
  side.frames = videoPackets(out);
  side.gaps = benchsupport::gapsOf(benchsupport::packetTimesMs(out));
  return side;
}

QStringList matchedFfmpegArguments() {
  const QString display = qEnvironmentVariable("DISPLAY");
  return {"-f", "x11grab", "-framerate", "24", "-video_size", "1920x1080", "-draw_mouse", "0", "-i", display,
          "-fps_mode", "passthrough", "-enc_time_base", "1:90000", "-c:v", "libx264", "-preset", "superfast", "-profile:v", "high", "-pix_fmt",
          "yuv420p", "-b:v", "2M", "-maxrate", "3M", "-bufsize", "2M", "-g", "48", "-bf", "0", "-x264-params", "scenecut=0", "-force_key_frames",
          "expr:gte(t,n_forced*2)", "-threads", "4"};
}

QStringList plainFfmpegArguments() {
  return {"-f", "x11grab", "-framerate", "24", "-video_size", "1920x1080", "-i", qEnvironmentVariable("DISPLAY"),
          "-c:v", "libx264", "-preset", "veryfast"};
}

void BM_ScreenRecordingVersusFfmpeg1080p24(benchmark::State& state) {
  QTemporaryDir dir;
  benchsupport::FakeServiceProcess service;
  Side recorder, matched, plain;
  {
    benchsupport::MovingScreen screen;
    for (auto _ : state) {
      recorder = recorderSide(dir.path(), service);
      matched = ffmpegSide(dir.filePath("ffmpeg_matched.mp4"), matchedFfmpegArguments());
      plain = ffmpegSide(dir.filePath("ffmpeg_plain.mp4"), plainFfmpegArguments());
    }
  }
  state.counters["recorder_cpu_per_s"] = recorder.cpu / kSeconds;
  state.counters["ffmpeg_cpu_per_s"] = matched.cpu / kSeconds;
  state.counters["ratio"] = recorder.cpu / matched.cpu;
  state.counters["ffmpeg_plain_cpu_per_s"] = plain.cpu / kSeconds;
  state.counters["ratio_plain"] = recorder.cpu / plain.cpu;
  state.counters["recorder_peak_mib"] = recorder.peakMiB;
  state.counters["ffmpeg_peak_mib"] = matched.peakMiB;
  state.counters["ffmpeg_plain_peak_mib"] = plain.peakMiB;
  state.counters["recorder_frames"] = recorder.frames;
  state.counters["ffmpeg_frames"] = matched.frames;
  if (recorder.frames > 0 && matched.frames > 0) {
    state.counters["ratio_per_frame"] = (recorder.cpu / recorder.frames) / (matched.cpu / matched.frames);
  }
  state.counters["uploaded"] = recorder.uploaded ? 1 : 0;
  state.counters["recorder_kept_pct"] = 100.0 * recorder.frames / (recorder.wallSeconds * 24);
  state.counters["ffmpeg_kept_pct"] = 100.0 * matched.frames / (matched.wallSeconds * 24);
  state.counters["recorder_wall_s"] = recorder.wallSeconds;
  state.counters["recorder_duration_s"] = recorder.durationSeconds;
  state.counters["recorder_duration_error_ms"] = (recorder.durationSeconds - recorder.wallSeconds) * 1000;
  state.counters["recorder_gaps_within_5ms_pct"] = recorder.gaps.withinPct;
  state.counters["recorder_max_gap_ms"] = recorder.gaps.maxMs;
  state.counters["recorder_gaps_over_100ms"] = recorder.gaps.over100;
  state.counters["ffmpeg_gaps_within_5ms_pct"] = matched.gaps.withinPct;
  state.counters["ffmpeg_max_gap_ms"] = matched.gaps.maxMs;
  state.counters["ffmpeg_gaps_over_100ms"] = matched.gaps.over100;
}
BENCHMARK(BM_ScreenRecordingVersusFfmpeg1080p24)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) { return benchsupport::runRecorderBenchmarks(argc, argv); }
