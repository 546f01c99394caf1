/*
 * Times the standard method codec in both directions on two payloads: a method call carrying an
 * eleven-entry map, and a success envelope carrying a 340-byte array. The payloads are built
 * before the timed loops. The decoding benchmarks take their input from the matching encoder, so
 * they read bytes in the codec's own format, and they also report throughput.
 */
#include "engine/StandardMessageCodec.h"
#include "engine/StandardMethodCodec.h"

#include <benchmark/benchmark.h>

namespace {

// A recording-entry update as the runner sends it on every uploaded part.
QVariantMap recordingEntryEvent() {
  // The values mix strings (one with a non-ASCII dash), an invalid QVariant, a double and an int.
  // QVariantMap sorts by key, so the order written here is not kept.
  return QVariantMap{
      {"event", QStringLiteral("uploadProgress")},
      {"tempFileId", QStringLiteral("temp_1765770000000")},
      {"fileId", QStringLiteral("6f1c2a9e-3b4d-4c8e-9a7f-2d5e8b1c0a93")},
      {"sessionId", QStringLiteral("b2d7e1f0-9c3a-4e6b-8d2f-1a0c5e7b9d34")},
      {"fileName", QStringLiteral("Weekly sync – 15 Dec.mp4")},
      {"teamId", QStringLiteral("team_01HZX3K9")},
      {"folderId", QVariant()},
      {"progress", 0.4375},
      {"partNumber", 7},
      {"localBackupPath", QStringLiteral("/home/user/.local/share/Vantrel/backups/rec.mp4")},
      {"segmentBackupId", QStringLiteral("0c9e7f3a-5b1d-4e2a-8f6c-9d3b1a7e5c20")},
  };
}

// 10.6 ms of 16 kHz mono 16-bit PCM, as one dictation stream event.
QByteArray audioChunk() { return QByteArray(340, '\x2a'); }

void BM_EncodeRecordingEntryEvent(benchmark::State& state) {
  const QVariant event = recordingEntryEvent();
  for (auto _ : state) {
    // The braces build a new call object on each iteration, so that construction is part of the
    // measured time.
    benchmark::DoNotOptimize(engine::StandardMethodCodec::encodeMethodCall({"recordingEntryUpdate", event}));
  }
}
BENCHMARK(BM_EncodeRecordingEntryEvent);

void BM_DecodeRecordingEntryEvent(benchmark::State& state) {
  const QByteArray bytes = engine::StandardMethodCodec::encodeMethodCall({"recordingEntryUpdate", recordingEntryEvent()});
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine::StandardMethodCodec::decodeMethodCall(bytes));
  }
  // Throughput counts encoded bytes, method name included, not the size of the map in memory.
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_DecodeRecordingEntryEvent);

void BM_EncodeAudioChunk(benchmark::State& state) {
  const QVariant chunk = audioChunk();
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine::StandardMethodCodec::encodeSuccessEnvelope(chunk));
  }
}
BENCHMARK(BM_EncodeAudioChunk);

void BM_DecodeAudioChunk(benchmark::State& state) {
  const QByteArray bytes = engine::StandardMethodCodec::encodeSuccessEnvelope(audioChunk());
  for (auto _ : state) {
    benchmark::DoNotOptimize(engine::StandardMethodCodec::decodeEnvelope(bytes));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}
BENCHMARK(BM_DecodeAudioChunk);

}  // namespace

BENCHMARK_MAIN();
