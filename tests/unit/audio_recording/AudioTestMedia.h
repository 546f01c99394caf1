#pragma once

#include "runner/recording/AudioSampleBuffer.h"

#include <QString>

#include <cstdint>
#include <span>
#include <vector>

// Tones to feed writers, and what a written file holds when decoded.
namespace audiotest {

// `frames` frames of a sine of `amplitude` at `frequency`, starting at
// frame `startFrame` of the tone, interleaved float, every channel alike.
runner::AudioSampleBuffer tone(double frequency, float amplitude, int sampleRate, int channels,
                               std::int64_t startFrame, int frames, std::int64_t presentationTimeNs);

struct DecodedTrack {
  int sampleRate = 0;
  int channels = 0;
  std::vector<float> firstChannel;
  double seconds() const { return sampleRate ? double(firstChannel.size()) / sampleRate : 0.0; }
};

// Every audio track of the file, decoded; empty when it cannot be read.
std::vector<DecodedTrack> decodeAudioTracks(const QString& path);

// Root mean square of samples [from, to) seconds of the track.
double rms(const DecodedTrack& track, double fromSeconds, double toSeconds);
// The median RMS of the 50 ms windows in [from, to): the level of a steady
// tone, which the test sound server's rare dropouts under load (a player
// that missed its turn leaves silence) do not move.
double steadyRms(const DecodedTrack& track, double fromSeconds, double toSeconds);
// What the mixdown should give: RMS of clamp(gainA*a + gainB*b) for two
// sines, computed over a whole number of seconds at 48 kHz.
double expectedMixRms(double freqA, float ampA, float gainA, double freqB, float ampB, float gainB);

// A 16-bit mono WAV of a sine, for playing into a test sound server.
bool writeToneWav(const QString& path, double frequency, float amplitude, double seconds, int sampleRate = 48000);

}  // namespace audiotest
