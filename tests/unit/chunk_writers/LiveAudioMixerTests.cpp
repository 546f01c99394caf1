/*
 * Drives the live audio mixer with synthetic buffers and checks, frame by frame, what reaches the
 * writer. Helpers turn frame numbers into capture times and build buffers of known samples; the
 * mixer places, resamples and sums them, and a recording sink joins the resulting blocks into one
 * track to be probed. With the video placement, buffers wait until the baseline is set, so most
 * tests set it before they append. Blocks come out while buffers arrive, and finish writes what is
 * left. The later tests cover queue limits, log lines and the periodic statistics.
 */
#include "LogCapture.h"

#include "runner/recording/LiveAudioMixer.h"
#include "runner/recording/MixedAudioSink.h"
#include "timing/VirtualClock.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

namespace {

using runner::AudioSampleBuffer;
using runner::AudioSource;
using runner::LiveAudioMixer;

constexpr std::int64_t kBaseline = 5'000'000'000;  // capture clock, ns
constexpr const char* kVideoCategory = "com.vantrel.recorder.VideoChunkWriter";

// The writer's audio input: keeps every block, concatenated.
class RecordingSink : public runner::MixedAudioSink {
 public:
  bool writing = true;
  // Counts down with each block taken. At 0 the sink reports not ready, and -1 never reaches 0.
  int readyBlocks = -1;  // how many more blocks it takes; -1: no limit
  std::vector<std::int64_t> blockStarts;
  std::vector<float> track;

  bool isWriting() const override { return writing; }
  bool isReadyForMoreMediaData() const override { return readyBlocks != 0; }
  void appendMixedBlock(std::int64_t startFrame, std::span<const float> samples) override {
    if (readyBlocks > 0) --readyBlocks;
    blockStarts.push_back(startFrame);
    track.insert(track.end(), samples.begin(), samples.end());
  }
  // Past the end of the track the result is NAN, which equals nothing, so a probe of a frame that
  // was never written fails instead of passing as silence.
  float at(std::int64_t frame) const { return frame < std::int64_t(track.size()) ? track[size_t(frame)] : NAN; }
};

// One frame lasts 20833.33 ns, so the time is computed from the whole frame number and rounded
// once; adding up rounded steps would drift. Frame 480 gives exactly 10 ms. Negative frames give
// times before the baseline.
std::int64_t nsAtFrame(std::int64_t frame) { return kBaseline + std::llround(double(frame) * 1e9 / 48000.0); }

QByteArray bytesOf(const std::vector<float>& samples) {
  // QByteArray copies the bytes here, so the vector may be a temporary.
  return QByteArray(reinterpret_cast<const char*>(samples.data()), qsizetype(samples.size() * sizeof(float)));
}

// Format and layout keep the defaults of AudioSampleBuffer. The frame count is taken from the
// samples, so header and plane agree.
AudioSampleBuffer monoFloat(std::int64_t ptsNs, std::vector<float> samples, double rate = 48000.0) {
  AudioSampleBuffer buffer;
  buffer.presentationTimeNs = ptsNs;
  buffer.sampleRate = rate;
  buffer.channelCount = 1;
  buffer.frameCount = int(samples.size());
  buffer.planes = {bytesOf(samples)};
  return buffer;
}

AudioSampleBuffer constant(std::int64_t frame, int frames, float value) {
  return monoFloat(nsAtFrame(frame), std::vector<float>(size_t(frames), value));
}

std::vector<float> ramp(int frames, const std::function<float(int)>& value) {
  std::vector<float> samples(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) samples[size_t(i)] = value(i);
  return samples;
}

// Settings not named here keep their defaults, so the expected values below also depend on the
// default gains.
LiveAudioMixer::Config config(LiveAudioMixer::Placement placement, bool system, bool mic) {
  LiveAudioMixer::Config c;
  c.placement = placement;
  c.hasSystemAudio = system;
  c.hasMicrophone = mic;
  return c;
}

struct Feed {
  AudioSource source;
  std::int64_t startFrame;
  int frames;
  float value;
  bool late = false;  // arrives whole after the others
};

// Capture delivers in 10 ms buffers, both sources side by side: the feeds
// cut into 480-frame buffers in time order, then the late ones.
std::vector<Feed> asCaptured(const std::vector<Feed>& feeds) {
  std::vector<Feed> pieces;
  for (const Feed& feed : feeds) {
    if (feed.late) continue;
    // Pieces are counted from the start of their own feed, and the last may be short: 20000 frames
    // give 41 pieces of 480 and one of 320.
    for (int offset = 0; offset < feed.frames; offset += 480) {
      pieces.push_back({feed.source, feed.startFrame + offset, std::min(480, feed.frames - offset), feed.value});
    }
  }
  // Stable, so pieces with the same start keep the order of their feeds, with system before mic
  // where the feeds are listed that way. The live block counts depend on this arrival order.
  std::stable_sort(pieces.begin(), pieces.end(),
                   [](const Feed& a, const Feed& b) { return a.startFrame < b.startFrame; });
  for (const Feed& feed : feeds) {
    // A late feed stays in one piece, so it can reach back over frames that are already written.
    if (feed.late) pieces.push_back(feed);
  }
  return pieces;
}

struct Probe {
  std::int64_t frame;
  float value;
};

// One recording from first buffer to finish. The probes hold mixed values, after gain and
// clamping, at absolute frames of the track.
struct MixCase {
  const char* name;
  bool hasSystem;
  bool hasMic;
  std::vector<Feed> feeds;
  int liveBlocks;   // written while recording
  int finalBlocks;  // written in all, after finish
  std::vector<Probe> probes;
  int readyBlocks = -1;
};

TEST(LiveAudioMixer, MixesBlocksLiveAndAtFinish) {
  const auto S = AudioSource::system;
  const auto M = AudioSource::mic;
  // Expected values are 0.4 * system + 1.0 * mic: 0.5 and 0.25 give 0.2 + 0.25 = 0.45, and full
  // scale on both gives 1.4, cut to 1. With 20000 frames, finish reaches 19 blocks of 1024, or
  // 19456 frames; the last 544 do not fill a block. In the late chunk row, 14 blocks are out when
  // the chunk arrives, so its frames 14000 to 14335 are lost and its 0.25 is added from frame
  // 14336 on.
  const std::vector<MixCase> cases = {
      {"system gain 0.4 and mic gain 1.0", true, true, {{S, 0, 20000, 0.5f}, {M, 0, 20000, 0.25f}}, 14, 19,
       {{0, 0.45f}, {18000, 0.45f}}},
      {"full scale on both sources clamps to 1", true, true, {{S, 0, 20000, 1.0f}, {M, 0, 20000, 1.0f}}, 14, 19,
       {{100, 1.0f}}},
      {"negative full scale clamps to -1", true, true, {{S, 0, 20000, -1.0f}, {M, 0, 20000, -1.0f}}, 14, 19,
       {{100, -1.0f}}},
      {"overlapping chunks of one source are summed", true, true,
       {{S, 0, 3000, 0.5f}, {S, 2000, 18000, 0.5f}, {M, 0, 20000, 0.0f}}, 14, 19,
       {{1999, 0.2f}, {2000, 0.4f}, {2999, 0.4f}, {3000, 0.2f}}},
      {"a late chunk loses the frames already written, the rest is mixed", true, true,
       {{S, 0, 20000, 0.5f}, {M, 0, 20000, 0.5f}, {M, 14000, 1000, 0.25f, true}}, 14, 19,
       {{14000, 0.7f}, {14335, 0.7f}, {14336, 0.95f}, {14999, 0.95f}, {15000, 0.7f}}},
      {"a chunk across a block edge keeps its tail for the next block", true, true,
       {{S, 1000, 100, 0.5f}, {M, 0, 20000, 0.0f}, {S, 1100, 18900, 0.0f}}, 14, 19,
       {{999, 0.0f}, {1000, 0.2f}, {1023, 0.2f}, {1024, 0.2f}, {1099, 0.2f}, {1100, 0.0f}}},
      {"final drain writes whole blocks only: 1500 frames give one block", true, false, {{S, 0, 1500, 0.5f}}, 0, 1,
       {{1023, 0.2f}}},
      {"one source alone is mixed live", true, false, {{S, 0, 20000, 0.5f}}, 14, 19, {{0, 0.2f}}},
      {"a mic that never delivers counts as silence past the window", true, true, {{S, 0, 20000, 0.5f}}, 10, 19,
       {{0, 0.2f}, {19000, 0.2f}}},
      {"a mic lagging within the window holds the mix back", true, true,
       {{S, 0, 20000, 0.5f}, {M, 0, 17000, 0.5f}}, 11, 19, {{16999, 0.7f}, {17000, 0.2f}}},
      {"the drain stops when the input is no longer ready", true, true,
       {{S, 0, 20000, 0.5f}, {M, 0, 20000, 0.5f}}, 2, 2, {{0, 0.7f}}, 2},
  };
  for (const MixCase& c : cases) {
    SCOPED_TRACE(c.name);
    timing::VirtualClock clock;
    RecordingSink sink;
    sink.readyBlocks = c.readyBlocks;
    LiveAudioMixer mixer(config(LiveAudioMixer::Placement::videoBaseline, c.hasSystem, c.hasMic), sink, clock);
    mixer.setBaseline(kBaseline);
    for (const Feed& feed : asCaptured(c.feeds)) mixer.append(feed.source, constant(feed.startFrame, feed.frames, feed.value));
    // Counted before finish, to show how much the mixer holds back while recording. With all
    // sources delivered to frame 20000, 14 blocks end at 14336, leaving 5664 frames waiting. A
    // configured mic that stays silent costs more waiting, 10 blocks instead of 14, because the
    // mixer cannot yet tell a late source from a missing one.
    EXPECT_EQ(int(sink.blockStarts.size()), c.liveBlocks);
    mixer.finish();
    ASSERT_EQ(int(sink.blockStarts.size()), c.finalBlocks);
    // Blocks must follow each other without gap or overlap; otherwise a position in the joined
    // track would not be its frame number and the probes would read the wrong place.
    for (size_t i = 0; i < sink.blockStarts.size(); ++i) EXPECT_EQ(sink.blockStarts[i], std::int64_t(i) * 1024);
    EXPECT_EQ(mixer.currentMixFrame(), std::int64_t(c.finalBlocks) * 1024);
    for (const Probe& probe : c.probes) EXPECT_FLOAT_EQ(sink.at(probe.frame), probe.value) << "frame " << probe.frame;
  }
}

// A screen recording's sound ends with its picture: the finish writes every
// frame up to the picture's end (silence where no source reached it) and
// none after, whatever the block edges.
TEST(LiveAudioMixer, AFinishAtThePicturesEndWritesEveryFrameUpToItAndNoneAfter) {
  const auto S = AudioSource::system;
  struct EndCase {
    const char* name;
    std::vector<Feed> feeds;
    std::int64_t endFrame;
    std::vector<std::int64_t> blockStarts;
    std::int64_t written;  // frames in all
    std::vector<Probe> probes;
  };
  // An end inside a block gives a short last block: 1200 frames are 1024 + 176, and 3000 are 1024
  // + 1024 + 952. In the last row 14 blocks, 14336 frames, are already out when the end at 10000
  // becomes known; they cannot be taken back, so finish adds nothing.
  const std::vector<EndCase> cases = {
      {"sound past the end is cut inside a block", {{S, 0, 1500, 0.5f}}, 1200, {0, 1024}, 1200,
       {{1023, 0.2f}, {1199, 0.2f}}},
      {"sound short of the end is followed by silence", {{S, 0, 1500, 0.5f}}, 3000, {0, 1024, 2048}, 3000,
       {{1499, 0.2f}, {1500, 0.0f}, {2999, 0.0f}}},
      {"an end on a block edge adds no short block", {{S, 0, 2048, 0.5f}}, 2048, {0, 1024}, 2048, {{2047, 0.2f}}},
      {"blocks written live before the end stay as they are", {{S, 0, 20000, 0.5f}}, 10000,
       {0, 1024, 2048, 3072, 4096, 5120, 6144, 7168, 8192, 9216, 10240, 11264, 12288, 13312}, 14336, {{14335, 0.2f}}},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    timing::VirtualClock clock;
    RecordingSink sink;
    LiveAudioMixer mixer(config(LiveAudioMixer::Placement::videoBaseline, true, false), sink, clock);
    mixer.setBaseline(kBaseline);
    for (const Feed& feed : asCaptured(c.feeds)) mixer.append(feed.source, constant(feed.startFrame, feed.frames, feed.value));
    // Given an end frame, finish fills up to exactly that frame; without one, as in the test
    // above, it writes whole blocks only.
    mixer.finish(c.endFrame);
    EXPECT_EQ(sink.blockStarts, c.blockStarts);
    EXPECT_EQ(std::int64_t(sink.track.size()), c.written);
    EXPECT_EQ(mixer.currentMixFrame(), c.written);
    for (const Probe& probe : c.probes) EXPECT_FLOAT_EQ(sink.at(probe.frame), probe.value) << "frame " << probe.frame;
  }
}

// Builds the same two constant channels in each combination of sample format and layout, so that
// the cases differ only in how the mixer has to decode them.
AudioSampleBuffer stereo(std::int64_t ptsNs, int frames, AudioSampleBuffer::SampleFormat format,
                         AudioSampleBuffer::Layout layout, double left, double right) {
  AudioSampleBuffer buffer;
  buffer.presentationTimeNs = ptsNs;
  buffer.sampleRate = 48000.0;
  buffer.channelCount = 2;
  buffer.frameCount = frames;
  buffer.format = format;
  buffer.layout = layout;
  auto encode = [&](const std::vector<double>& values) {
    if (format == AudioSampleBuffer::SampleFormat::float32) {
      std::vector<float> f(values.begin(), values.end());
      return bytesOf(f);
    }
    std::vector<std::int16_t> s;
    // The values must stay below 1.0: -1.0 gives -32768, which fits, but 1.0 would give 32768, one
    // more than int16 can hold.
    for (double v : values) s.push_back(std::int16_t(std::lround(v * 32768.0)));
    return QByteArray(reinterpret_cast<const char*>(s.data()), qsizetype(s.size() * sizeof(std::int16_t)));
  };
  // Planar has one plane per channel with one value per frame; interleaved has a single plane with
  // left and right in turn, twice as many values.
  if (layout == AudioSampleBuffer::Layout::planar) {
    buffer.planes = {encode(std::vector<double>(size_t(frames), left)),
                     encode(std::vector<double>(size_t(frames), right))};
  } else {
    std::vector<double> interleaved;
    for (int i = 0; i < frames; ++i) interleaved.insert(interleaved.end(), {left, right});
    buffer.planes = {encode(interleaved)};
  }
  return buffer;
}

struct TimelineCase {
  const char* name;
  LiveAudioMixer::Placement placement;
  // Buffers of the microphone (gain 1.0), or of either source for the
  // first-buffer placement, in arrival order.
  std::vector<std::pair<AudioSource, AudioSampleBuffer>> buffers;
  std::vector<Probe> probes;
  float tolerance = 0.0f;  // 0: exact to 4 ulps
};

TEST(LiveAudioMixer, PlacesBuffersOnTheMixTimeline) {
  using F = AudioSampleBuffer::SampleFormat;
  using L = AudioSampleBuffer::Layout;
  const auto video = LiveAudioMixer::Placement::videoBaseline;
  const auto M = AudioSource::mic;
  const auto S = AudioSource::system;
  // Exact in float, so a shift by a single frame shows. The + 1 keeps sample 0 apart from silence.
  auto index = [](int i) { return float(i + 1) / 65536.0f; };  // sample i identifies itself
  // A lead of up to 10 ms is cut: 5 ms are 240 frames, so frame 0 holds sample 240. A longer lead
  // moves the source instead: 11 ms are 528 frames, so a buffer due at frame 4800 lands at 4800 +
  // 528 = 5328, after a silent gap. The 44.1 kHz input holds its own time in seconds, so output
  // frame n must read n / 48000. In the first-buffer row, 9600 early system frames are skipped,
  // giving 0.4 * 0.25 + 0.5 = 0.6 at frame 0.
  const std::vector<TimelineCase> cases = {
      {"10 ms before the baseline is no lead: 480 frames are cut", video,
       {{M, monoFloat(kBaseline - 10'000'000, ramp(9600, index))}}, {{0, index(480)}, {1000, index(1480)}}},
      {"11 ms before the baseline shifts the source whole, for its later buffers too", video,
       {{M, monoFloat(kBaseline - 11'000'000, ramp(4800, index))},
        {M, monoFloat(kBaseline + 100'000'000, ramp(4800, [](int) { return 0.75f; }))}},
       {{0, index(0)}, {4799, index(4799)}, {5327, 0.0f}, {5328, 0.75f}}},
      {"5 ms before the baseline trims 240 frames", video,
       {{M, monoFloat(kBaseline - 5'000'000, ramp(4800, index))}}, {{0, index(240)}}},
      {"20 ms after the baseline starts at frame 960", video, {{M, monoFloat(kBaseline + 20'000'000, ramp(4800, index))}},
       {{959, 0.0f}, {960, index(0)}}},
      {"once the lead is settled, a buffer wholly before the baseline is dropped", video,
       {{M, monoFloat(kBaseline - 5'000'000, ramp(4800, index))},
        {M, monoFloat(kBaseline - 8'000'000, std::vector<float>(240, 0.5f))}},
       {{0, index(240)}}},
      {"44.1 kHz is resampled to 48 kHz", video,
       {{M, monoFloat(kBaseline, ramp(8820, [](int i) { return float(i) / 44100.0f; }), 44100.0)}},
       {{3000, 3000.0f / 48000.0f}, {9000, 9000.0f / 48000.0f}},
       1e-5f},
      {"48 000.5 Hz is taken as it is", video,
       {{M, monoFloat(kBaseline, ramp(9600, index), 48000.5)}}, {{4000, index(4000)}, {9215, index(9215)}}},
      {"int16 interleaved stereo: mean of the channels scaled by 1/32768", video,
       {{M, stereo(kBaseline, 4800, F::int16, L::interleaved, 0.5, -0.25)}}, {{10, 0.125f}}},
      {"float interleaved stereo: mean of the channels", video,
       {{M, stereo(kBaseline, 4800, F::float32, L::interleaved, 0.5, 0.1)}}, {{10, 0.3f}}},
      {"float planar stereo: mean of the channels", video,
       {{M, stereo(kBaseline, 4800, F::float32, L::planar, 0.5, 0.1)}}, {{10, 0.3f}}},
      {"int16 planar stereo", video, {{M, stereo(kBaseline, 4800, F::int16, L::planar, -1.0, 0.5)}}, {{10, -0.25f}}},
      {"first-buffer placement: earlier audio of the other source mixes from frame 0 only",
       LiveAudioMixer::Placement::firstBuffer,
       {{M, monoFloat(kBaseline, std::vector<float>(4800, 0.5f))},
        {S, monoFloat(kBaseline - 200'000'000, ramp(19200, [](int i) { return i < 9600 ? 1.0f : 0.25f; }))}},
       {{0, 0.6f}, {4799, 0.6f}, {4800, 0.1f}, {9215, 0.1f}}},
  };
  for (const TimelineCase& c : cases) {
    SCOPED_TRACE(c.name);
    timing::VirtualClock clock;
    RecordingSink sink;
    const bool firstBuffer = c.placement == LiveAudioMixer::Placement::firstBuffer;
    // The system source is configured only where a row feeds it; otherwise the mixer would treat
    // it as a source yet to come.
    LiveAudioMixer mixer(config(c.placement, firstBuffer, true), sink, clock);
    // With first-buffer placement the first buffer appended sets frame 0, so no baseline is given
    // and the arrival order in the row matters.
    if (!firstBuffer) mixer.setBaseline(kBaseline);
    for (const auto& [source, buffer] : c.buffers) mixer.append(source, buffer);
    // Only whole blocks are written here, so a probe must lie below the last full block: 9600
    // frames end at 9 * 1024 = 9216, which makes 9215 the last frame that can be read.
    mixer.finish();
    for (const Probe& probe : c.probes) {
      // Interpolated samples carry rounding errors beyond a few ulps, so the resampled row needs
      // its own margin.
      if (c.tolerance > 0) {
        EXPECT_NEAR(sink.at(probe.frame), probe.value, c.tolerance) << "frame " << probe.frame;
      } else {
        EXPECT_FLOAT_EQ(sink.at(probe.frame), probe.value) << "frame " << probe.frame;
      }
    }
  }
}

TEST(LiveAudioMixer, ResamplingFollowsTheOneHertzRule) {
  const std::vector<float> input = ramp(441, [](int i) { return float(i); });
  // 441 frames at 44.1 kHz last 10 ms, which is 480 frames at 48 kHz. A rate within 1 Hz of the
  // target returns the input unchanged, and a single sample at 96 kHz, half a frame by length,
  // still gives one.
  EXPECT_EQ(LiveAudioMixer::resampleLinear(input, 44100.0, 48000.0).size(), 480u);
  EXPECT_EQ(LiveAudioMixer::resampleLinear(input, 48000.5, 48000.0), input);
  EXPECT_EQ(LiveAudioMixer::resampleLinear({}, 44100.0, 48000.0).size(), 0u);
  EXPECT_EQ(LiveAudioMixer::resampleLinear({1.0f}, 96000.0, 48000.0).size(), 1u);  // never empty
}

TEST(LiveAudioMixer, AudioBeforeTheBaselineIsHeldUpToItsBoundAndPlacedOnce) {
  LogCapture log(kVideoCategory);
  timing::VirtualClock clock;
  RecordingSink sink;
  LiveAudioMixer mixer(config(LiveAudioMixer::Placement::videoBaseline, true, false), sink, clock);
  // 600 buffers of 10 ms, the last one ending 1 s after the baseline.
  for (int i = 0; i < 600; ++i) mixer.append(AudioSource::system, constant(i * 480 - 240000, 480, float(i) / 1000));
  // Buffer i starts at frame i * 480 - 240000, so the first is 5 s early, at capture time 0. The
  // oldest 100 were dropped to keep 500.
  EXPECT_EQ(mixer.pendingBuffers(), 500u);
  EXPECT_TRUE(sink.blockStarts.empty());
  // One warning stands for all 100 dropped buffers.
  EXPECT_EQ(log.count("Pending audio buffer overflow - dropped"), 1);
  EXPECT_EQ(log.count("Queued first system audio sample at"), 1);

  // Setting the baseline places the waiting buffers at once; the log line and the empty list show
  // that none waits for the next append.
  mixer.setBaseline(kBaseline);
  EXPECT_EQ(mixer.pendingBuffers(), 0u);
  EXPECT_EQ(log.count("Flushing 500 queued audio buffers"), 1);
  // The oldest kept buffer (#100) started 4 s early, so the source moved
  // to frame 0 whole: frame 0 holds buffer #100.
  mixer.finish();
  ASSERT_FALSE(sink.track.empty());
  // Buffer #100 holds 100 / 1000 = 0.1, times the system gain of 0.4.
  EXPECT_FLOAT_EQ(sink.at(0), 0.4f * 0.1f);
  EXPECT_EQ(log.count("Applying system audio lead offset: 4.000000s"), 1);
}

TEST(LiveAudioMixer, SourceQueuesAreBoundedWhileTheWriterIsNotWriting) {
  LogCapture log(kVideoCategory);
  timing::VirtualClock clock;
  RecordingSink sink;
  // Set before the first append: no block may leave, so each chunk stays queued and the limit is
  // reached.
  sink.writing = false;
  LiveAudioMixer mixer(config(LiveAudioMixer::Placement::videoBaseline, true, true), sink, clock);
  mixer.setBaseline(kBaseline);
  for (int i = 0; i < 1200; ++i) {
    mixer.append(AudioSource::system, constant(i * 480, 480, 0.5f));
    mixer.append(AudioSource::mic, constant(i * 480, 480, 0.5f));
  }
  // Each source has its own limit, so of 1200 chunks per source the oldest 200 go.
  EXPECT_EQ(mixer.queuedChunks(AudioSource::system), 1000u);
  EXPECT_EQ(mixer.queuedChunks(AudioSource::mic), 1000u);
  // One warning per writer, whichever list overflowed first.
  EXPECT_EQ(log.count("System audio queue overflow - dropped 1 oldest chunks"), 1);
  // The shorter text matches the warnings of both sources, so a count of 1 shows that the mic
  // overflow added none of its own.
  EXPECT_EQ(log.count("queue overflow"), 1);
  EXPECT_TRUE(sink.blockStarts.empty());

  // A buffer whose planes do not hold its frames is dropped with an error.
  AudioSampleBuffer broken = constant(0, 480, 0.5f);
  // The plane holds 480 samples, one fewer than the header now claims. The mixer has to compare
  // the two before it reads.
  broken.frameCount = 481;
  mixer.append(AudioSource::mic, broken);
  EXPECT_EQ(log.count("Failed to extract PCM from mic audio sample; dropping"), 1);
}

TEST(LiveAudioMixer, StatisticsLineEveryThirtySeconds) {
  LogCapture log(kVideoCategory);
  timing::VirtualClock clock;
  RecordingSink sink;
  auto c = config(LiveAudioMixer::Placement::videoBaseline, true, true);
  // The 5 extra bytes must vanish in the log line, which shows whole kilobytes: 2048KB.
  c.uploadBufferBytes = [] { return std::int64_t(2048 * 1024 + 5); };
  LiveAudioMixer mixer(c, sink, clock);
  mixer.setBaseline(kBaseline);
  mixer.append(AudioSource::system, constant(0, 480, 0.5f));
  clock.advance(std::chrono::seconds(29));
  mixer.append(AudioSource::system, constant(480, 480, 0.5f));
  EXPECT_EQ(log.count("📊 Memory Stats"), 0);
  clock.advance(std::chrono::seconds(1));
  // At 30 s this append brings the line. It counts the buffer just added, so the mic queue shows 1
  // and the system queue 2.
  mixer.append(AudioSource::mic, constant(0, 480, 0.5f));
  clock.advance(std::chrono::seconds(10));
  // Only 10 s after the last line, so no second one may appear.
  mixer.append(AudioSource::mic, constant(480, 480, 0.5f));
  const QStringList lines = log.lines().filter("📊 Memory Stats");
  ASSERT_EQ(lines.size(), 1);
  // Process memory differs from run to run, so only its shape is checked: digits with one decimal.
  EXPECT_TRUE(QRegularExpression(R"(^📊 Memory Stats: sysAudioQueue=2, micAudioQueue=1, pendingBuffers=0, )"
                                 R"(byteBuffer=2048KB, processMem=\d+\.\dMB$)")
                  .match(lines[0])
                  .hasMatch())
      << lines[0].toStdString();
}

}  // namespace
