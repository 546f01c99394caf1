// Cost of the chunk writers' pure logic: how many 1024-frame blocks the live
// mixer produces per second of CPU, and what cutting segments into 5 MiB
// upload parts costs per MiB.
#include "runner/recording/LiveAudioMixer.h"
#include "runner/recording/MixedAudioSink.h"
#include "runner/recording/UploadPartBuffer.h"
#include "runner/upload/UploadNotificationCenter.h"
#include "timing/VirtualClock.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

class CountingSink : public runner::MixedAudioSink {
 public:
  std::int64_t blocks = 0;
  float checksum = 0;
  bool isWriting() const override { return true; }
  bool isReadyForMoreMediaData() const override { return true; }
  void appendMixedBlock(std::int64_t, std::span<const float> samples) override {
    ++blocks;
    checksum += samples[0];
  }
};

// 10 ms of a stereo capture buffer at `rate`, in the given format.
runner::AudioSampleBuffer captureBuffer(double rate, runner::AudioSampleBuffer::SampleFormat format) {
  runner::AudioSampleBuffer buffer;
  buffer.sampleRate = rate;
  buffer.channelCount = 2;
  buffer.frameCount = int(rate / 100);
  buffer.format = format;
  const int samples = buffer.frameCount * 2;
  if (format == runner::AudioSampleBuffer::SampleFormat::float32) {
    QByteArray data(qsizetype(samples * sizeof(float)), Qt::Uninitialized);
    auto* out = reinterpret_cast<float*>(data.data());
    for (int i = 0; i < samples; ++i) out[i] = float(std::sin(i * 0.01));
    buffer.planes = {data};
  } else {
    QByteArray data(qsizetype(samples * sizeof(std::int16_t)), Qt::Uninitialized);
    auto* out = reinterpret_cast<std::int16_t*>(data.data());
    for (int i = 0; i < samples; ++i) out[i] = std::int16_t(10000 * std::sin(i * 0.01));
    buffer.planes = {data};
  }
  return buffer;
}

// System audio at 48 kHz float plus a microphone at the given rate, fed as
// capture delivers them (10 ms each, side by side).
void mixerThroughput(benchmark::State& state, double micRate, runner::AudioSampleBuffer::SampleFormat micFormat) {
  timing::VirtualClock clock;
  CountingSink sink;
  runner::LiveAudioMixer::Config config;
  runner::LiveAudioMixer mixer(config, sink, clock);
  mixer.setBaseline(0);
  runner::AudioSampleBuffer system = captureBuffer(48000.0, runner::AudioSampleBuffer::SampleFormat::float32);
  runner::AudioSampleBuffer mic = captureBuffer(micRate, micFormat);
  std::int64_t tick = 0;
  for (auto _ : state) {
    system.presentationTimeNs = mic.presentationTimeNs = tick * 10'000'000;
    mixer.append(runner::AudioSource::system, system);
    mixer.append(runner::AudioSource::mic, mic);
    ++tick;
  }
  benchmark::DoNotOptimize(sink.checksum);
  state.SetItemsProcessed(sink.blocks);
  state.counters["blocks/s"] = benchmark::Counter(double(sink.blocks), benchmark::Counter::kIsRate);
}

void BM_MixerBothSources48kFloat(benchmark::State& state) {
  mixerThroughput(state, 48000.0, runner::AudioSampleBuffer::SampleFormat::float32);
}
void BM_MixerMic44kInt16Resampled(benchmark::State& state) {
  mixerThroughput(state, 44100.0, runner::AudioSampleBuffer::SampleFormat::int16);
}
BENCHMARK(BM_MixerBothSources48kFloat);
BENCHMARK(BM_MixerMic44kInt16Resampled);

// Takes every part at once, as a fast upload engine would.
class DiscardingDelegate : public runner::ChunkUploadDelegate {
 public:
  std::int64_t bytes = 0;
  void initializeUpload(const QString&, const QString&, const QString&, const QString&,
                        const std::optional<QString>&, const std::optional<QString>&,
                        runner::InitializeUploadCompletion completion) override {
    completion(runner::InitializeUploadResponse{"file"});
  }
  void uploadChunk(const QByteArray& data, int, runner::UploadCompletion completion) override {
    bytes += data.size();
    completion(std::nullopt);
  }
  void finalizeUpload(runner::UploadCompletion completion) override { completion(std::nullopt); }
};

// Segments of the given size cut into parts; reported per MiB of segments.
void BM_PartBufferPerMiB(benchmark::State& state) {
  const auto segmentSize = qsizetype(state.range(0));
  const QByteArray segment(segmentSize, 'x');
  runner::UploadNotificationCenter center;
  auto delegate = std::make_shared<DiscardingDelegate>();
  runner::UploadPartBuffer::Config config;
  runner::UploadPartBuffer buffer(config, center);
  buffer.setUploadDelegate(delegate);
  buffer.initializeMultipartUpload();
  std::int64_t index = 0;
  for (auto _ : state) {
    buffer.appendSegment(segment, index++);
    if (index % 64 == 0) QCoreApplication::processEvents();  // the queued part results
  }
  QCoreApplication::processEvents();
  const double mebibytes = double(index) * double(segmentSize) / (1024.0 * 1024.0);
  state.SetBytesProcessed(std::int64_t(index) * segmentSize);
  // Inverted rate: seconds of CPU per (MiB x 1e-9), i.e. ns per MiB.
  state.counters["ns/MiB"] =
      benchmark::Counter(mebibytes * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PartBufferPerMiB)->Arg(64 * 1024)->Arg(1024 * 1024)->Arg(5'242'880)->Arg(12 * 1024 * 1024);

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The writers' per-segment and per-part lines would dominate the timings.
  QLoggingCategory::setFilterRules(QStringLiteral("com.vantrel.recorder.*=false"));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
