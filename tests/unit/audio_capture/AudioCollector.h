#pragma once

#include <QByteArray>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

// Gathers blocks delivered on the sound server's thread; the test thread
// waits until enough sound (not the idle sink's first silence) has come.
struct CollectedBlock {
  std::int64_t presentationTimeNs = 0;
  int sampleRate = 0;
  int channelCount = 0;
  int frameCount = 0;
  std::vector<float> firstChannel;
};

class AudioCollector {
 public:
  void add(std::int64_t ptsNs, int rate, int channels, int frames, const QByteArray& interleaved) {
    CollectedBlock block{ptsNs, rate, channels, frames, {}};
    block.firstChannel.resize(size_t(frames));
    const auto* samples = reinterpret_cast<const float*>(interleaved.constData());
    bool loud = false;
    for (int i = 0; i < frames; ++i) {
      block.firstChannel[size_t(i)] = samples[size_t(i) * size_t(channels)];
      loud = loud || std::fabs(block.firstChannel[size_t(i)]) > 0.01f;
    }
    std::lock_guard guard(mutex_);
    if (loud && firstLoud_ < 0) firstLoud_ = int(blocks_.size());
    if (firstLoud_ >= 0) loudFrames_ += frames;
    blocks_.push_back(std::move(block));
    changed_.notify_all();
  }

  // True once `frames` frames from the first loud block on have arrived.
  bool waitForSound(std::int64_t frames, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return loudFrames_ >= frames; });
  }

  std::vector<CollectedBlock> blocks() {
    std::lock_guard guard(mutex_);
    return blocks_;
  }
  size_t blockCount() {
    std::lock_guard guard(mutex_);
    return blocks_.size();
  }
  // Rising zero crossings per second of the loud part.
  double loudFrequency() {
    std::lock_guard guard(mutex_);
    if (firstLoud_ < 0) return 0;
    std::vector<float> all;
    for (size_t b = size_t(firstLoud_); b < blocks_.size(); ++b)
      all.insert(all.end(), blocks_[b].firstChannel.begin(), blocks_[b].firstChannel.end());
    int crossings = 0;
    for (size_t i = 1; i < all.size(); ++i) crossings += all[i - 1] < 0 && all[i] >= 0;
    return all.empty() ? 0 : crossings * double(blocks_.back().sampleRate) / double(all.size());
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<CollectedBlock> blocks_;
  int firstLoud_ = -1;
  std::int64_t loudFrames_ = 0;
};
