// Peak memory of the mixdown of a long recording whose second track ends
// early: system audio (a 440 Hz tone) for the whole length and a microphone
// (1 kHz) that stops after one minute, both AAC stereo 48 kHz in one M4A made
// by ffmpeg's lavfi sources, mixed at gains 1.0 and 2.5 by AudioTrackMixdown
// and by ffmpeg doing the same:
//   ffmpeg -i two-track.m4a -filter_complex
//     "[0:a:0]volume=1.0[s];[0:a:1]volume=2.5[m];[s][m]amix=inputs=2:duration=longest:normalize=0"
//     -c:a aac -b:a 96k -ar 48000 -ac 2 out.m4a
// ffmpeg reading the file once stops its output where the short track ends
// and holds the long one meanwhile; reading it twice (-i two-track.m4a -i
// two-track.m4a, [0:a:0] and [1:a:1]) it mixes the whole length: both are
// shown, with the length of each output.
// Each mix runs in a child process; the figure is its peak resident set
// (ru_maxrss). idle_rss_mb is a child that only loads the media module.
// The lengths are 2 minutes and VANTREL_BENCH_MIXDOWN_MINUTES (10 unless
// set; 60 for the full hour): flat memory shows as the same peak for both.
#include "platform/media/AudioTrackMixdown.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <unistd.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

constexpr int kMicrophoneSeconds = 60;

struct ChildRun {
  double peakRssMb = 0;
  double seconds = 0;
};

// Runs `args` to its end; its peak resident set and wall time.
ChildRun runChild(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto started = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
    qFatal("cannot start %s", argv[0]);
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    qFatal("%s failed", args.front().c_str());
  }
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
  return {double(usage.ru_maxrss) / 1024.0, took.count()};
}

std::string twoTrackFile(const QString& dir, int minutes) {
  const std::string path = (dir + QStringLiteral("/two-track-%1.m4a").arg(minutes)).toStdString();
  runChild({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
            "sine=frequency=440:sample_rate=48000:duration=" + std::to_string(minutes * 60), "-f", "lavfi", "-i",
            "sine=frequency=1000:sample_rate=48000:duration=" + std::to_string(kMicrophoneSeconds), "-map", "0:a",
            "-map", "1:a", "-c:a", "aac", "-b:a", "96k", "-ac", "2", path});
  return path;
}

// The length of a media file, by ffprobe.
double secondsOf(const std::string& path) {
  const std::string command = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return 0;
  char line[64] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  pclose(pipe);
  return read ? std::atof(line) : 0;
}

std::vector<std::string> ffmpegMix(const std::string& input, bool twoInputs, const std::string& output) {
  std::vector<std::string> args{"ffmpeg", "-v", "error", "-y", "-i", input};
  if (twoInputs) args.insert(args.end(), {"-i", input});
  const std::string mic = twoInputs ? "[1:a:1]" : "[0:a:1]";
  args.insert(args.end(), {"-filter_complex",
                           "[0:a:0]volume=1.0[s];" + mic + "volume=2.5[m];[s][m]amix=inputs=2:duration=longest:normalize=0",
                           "-c:a", "aac", "-b:a", "96k", "-ar", "48000", "-ac", "2", output});
  return args;
}

std::string self;

void BM_MixdownPeakMemoryVersusFfmpeg(benchmark::State& state) {
  const int minutes = int(state.range(0));
  QTemporaryDir dir;
  const std::string input = twoTrackFile(dir.path(), minutes);
  const std::string out = dir.path().toStdString();
  ChildRun ours, ffmpeg, ffmpegTwice, idle;
  for (auto _ : state) {
    idle = runChild({self, "--idle-child"});
    ours = runChild({self, "--mixdown-child", input, out + "/mixed.m4a"});
    ffmpeg = runChild(ffmpegMix(input, false, out + "/ffmpeg.m4a"));
    ffmpegTwice = runChild(ffmpegMix(input, true, out + "/ffmpeg-twice.m4a"));
  }
  state.counters["minutes"] = minutes;
  state.counters["idle_rss_mb"] = idle.peakRssMb;
  state.counters["mixdown_peak_rss_mb"] = ours.peakRssMb;
  state.counters["mixdown_s"] = ours.seconds;
  state.counters["mixdown_output_s"] = secondsOf(out + "/mixed.m4a");
  state.counters["ffmpeg_peak_rss_mb"] = ffmpeg.peakRssMb;
  state.counters["ffmpeg_s"] = ffmpeg.seconds;
  state.counters["ffmpeg_output_s"] = secondsOf(out + "/ffmpeg.m4a");
  state.counters["ffmpeg_two_inputs_peak_rss_mb"] = ffmpegTwice.peakRssMb;
  state.counters["ffmpeg_two_inputs_s"] = ffmpegTwice.seconds;
  state.counters["ffmpeg_two_inputs_output_s"] = secondsOf(out + "/ffmpeg-twice.m4a");
}

int childMain(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  media::AudioTrackMixdown::Options options;
  options.gains = {1.0f, 2.5f};
  if (std::strcmp(argv[1], "--idle-child") == 0) {
    // A missing input still loads the module first.
    media::AudioTrackMixdown::run(QStringLiteral("/nonexistent.m4a"), QStringLiteral("/nonexistent-out.m4a"), options);
    return 0;
  }
  if (argc < 4) return 2;
  const auto result = media::AudioTrackMixdown::run(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                                                    options);
  if (result.status != media::AudioTrackMixdown::Status::completed) {
    std::fprintf(stderr, "mixdown: %s\n", qPrintable(result.error));
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--mixdown-child") == 0 || std::strcmp(argv[1], "--idle-child") == 0)) {
    return childMain(argc, argv);
  }
  self = "/proc/self/exe";
  char resolved[4096] = {};
  if (const ssize_t n = readlink("/proc/self/exe", resolved, sizeof resolved - 1); n > 0) self = resolved;
  const char* fromEnv = std::getenv("VANTREL_BENCH_MIXDOWN_MINUTES");
  const int minutes = fromEnv ? std::max(2, std::atoi(fromEnv)) : 10;
  benchmark::RegisterBenchmark("BM_MixdownPeakMemoryVersusFfmpeg", BM_MixdownPeakMemoryVersusFfmpeg)
      ->Arg(2)
      ->Arg(minutes)
      ->Iterations(1)
      ->Unit(benchmark::kSecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
