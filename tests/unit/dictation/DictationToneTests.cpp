// One dictation of a real tone: a private sound server whose default source
// is a 437 Hz sine the server makes itself, the menu's New Dictation, a stop,
// and what reaches the service (a WAV of that tone at 44.1 kHz mono, not a
// sample lost or added), the history, the system clipboard and the runner;
// then Paste Last.
#include "DictationFixture.h"
#include "PrivateSoundServer.h"
#include "RecordingFakes.h"

#include "features/dictation/DictationProvider.h"
#include "features/dictation/DictationService.h"
#include "features/dictation/MicrophoneWavRecorder.h"
#include "features/settings/SettingsProvider.h"
#include "features/shell/AppMenuActions.h"
#include "features/shell/AppProviders.h"

#include <QClipboard>
#include <QDataStream>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace dictationtest {
namespace {

// The server's own generator keeps time by its clock and catches up after a
// late wake-up, so a busy machine cannot put gaps into the tone (a player
// feeding a null sink underruns there, and the sink fills with silence). No
// whole number of its periods fits in less than a second of samples, so any
// dropped run shows as a jump in the waveform.
constexpr int kTone = 437;
constexpr int kRate = 44100;

// Samples where the waveform leaves the sine: a sine obeys
// s[n] = 2 cos(w) s[n-1] - s[n-2], up to rounding; a lost or inserted run
// of samples breaks it by hundreds.
int jumpsIn(const std::vector<qint16>& samples, size_t from) {
  const double twoCos = 2 * std::cos(2 * M_PI * kTone / kRate);
  int jumps = 0;
  for (size_t i = std::max<size_t>(from, 2); i < samples.size(); ++i) {
    if (std::abs(samples[i] - twoCos * samples[i - 1] + samples[i - 2]) > 64) ++jumps;
  }
  return jumps;
}

struct Wav {
  quint16 format = 0, channels = 0, bits = 0;
  quint32 rate = 0;
  std::vector<qint16> samples;
};

Wav readWav(const QByteArray& bytes) {
  Wav wav;
  if (bytes.size() < 44 || !bytes.startsWith("RIFF") || bytes.mid(8, 8) != "WAVEfmt ") return wav;
  QDataStream in(bytes);
  in.setByteOrder(QDataStream::LittleEndian);
  in.skipRawData(20);
  quint32 byteRate = 0, dataSize = 0;
  quint16 align = 0;
  in >> wav.format >> wav.channels >> wav.rate >> byteRate >> align >> wav.bits;
  in.skipRawData(4);
  in >> dataSize;
  for (quint32 i = 0; i < dataSize / 2 && !in.atEnd(); ++i) {
    qint16 s = 0;
    in >> s;
    wav.samples.push_back(s);
  }
  return wav;
}

class DictationTone : public DictationFixture {
 protected:
  void SetUp() override {
    DictationFixture::SetUp();
    if (!sound.start()) GTEST_SKIP() << "no PulseAudio daemon to run a private sound server";
    sound.pactl({"set-default-source", "vmic"});
    // Qt's audio backend connects once per process, to this server.
    qputenv("PULSE_SERVER", sound.server().toUtf8());
  }

  // The generator sounds from the server's start: nothing to wait for.
  PrivateSoundServer sound{{"module-null-sink sink_name=vsink",
                            QStringLiteral("module-sine-source source_name=vmic rate=%1 frequency=%2").arg(kRate).arg(kTone)}};
  QTemporaryDir dir;
  recordingtest::SilentRecordingSounds silence;
  engine::BinaryMessenger messenger;
  recordingtest::FakeRecordingRunner runner{messenger};
  recordingtest::ScriptedPermissions permissions;
};

TEST_F(DictationTone, MenuDictationOfAToneIsTranscribedSavedCopiedAndPasted) {
  app::DictationService cleanup(*rest);
  app::SettingsProvider settings({.rest = *rest, .dictation = &cleanup});
  app::DictationProvider::Services s;
  s.messenger = &messenger.app();
  s.permissions = &permissions;
  s.rest = rest;
  s.dictation = &cleanup;
  s.settings = &settings;
  s.temporaryDirectory = dir.path();
  app::DictationProvider dictation(std::move(s));
  QWidget window;
  app::AppProviders providers;
  providers.dictation = &dictation;
  app::AppMenuActions::Hooks hooks;
  hooks.context = [&]() -> QWidget* { return &window; };
  app::AppMenuActions menu(providers, hooks);

  librarytest::run(menu.dictation());
  ASSERT_TRUE(testsupport::waitUntil([&] { return dictation.isListening(); }));
  QElapsedTimer spoken;
  spoken.start();
  testsupport::waitUntil([&] { return spoken.elapsed() >= 1500; }, 3000);
  auto stop = dictation.stopListening();
  ASSERT_TRUE(testsupport::waitUntil([&] { return stop.isReady(); }, 15000));

  // The service got a WAV of the tone.
  const Wav wav = readWav(receivedAudio(0));
  EXPECT_EQ(wav.format, 1);
  EXPECT_EQ(wav.channels, 1);
  EXPECT_EQ(wav.rate, 44100u);
  EXPECT_EQ(wav.bits, 16);
  ASSERT_GT(wav.samples.size(), size_t(44100));  // more than a second
  // The whole of it is the tone, unbroken.
  EXPECT_EQ(jumpsIn(wav.samples, 0), 0) << "samples were lost or added";
  // Its second half: loud, with the tone's zero crossings.
  const size_t from = wav.samples.size() / 2;
  double energy = 0;
  int crossings = 0;
  for (size_t i = from; i < wav.samples.size(); ++i) {
    energy += double(wav.samples[i]) * wav.samples[i];
    if (i > from && (wav.samples[i - 1] < 0) != (wav.samples[i] < 0)) ++crossings;
  }
  const double seconds = double(wav.samples.size() - from) / 44100;
  EXPECT_GT(std::sqrt(energy / double(wav.samples.size() - from)), 2000.0);
  EXPECT_NEAR(crossings / seconds / 2, kTone, kTone * 0.01);

  EXPECT_EQ(requestsTo("POST", "/v2/dictations").size(), 1);
  ASSERT_EQ(settings.dictationHistory().size(), 1);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Hello from the fake service."));
  EXPECT_EQ(runner.sequence(), (QStringList{"setDictationActive", "showDictationHUD", "updateDictationRecordingState",
                                            "getFocusedWindow", "updateDictationProcessingState", "hideDictationHUD",
                                            "globalPaste", "setDictationActive", "updateDictationProcessingState",
                                            "updateDictationRecordingState", "hideDictationHUD"}));
  const qint64 hideToPaste = runner.timeOf("hideDictationHUD").msecsTo(runner.timeOf("globalPaste"));
  EXPECT_GE(hideToPaste, 200);
  EXPECT_LT(hideToPaste, 1000);
  EXPECT_FALSE(dictation.isDictationModeActive() || dictation.isProcessing());

  // Paste Last: the clipboard, 100 ms, the paste.
  QGuiApplication::clipboard()->setText(QStringLiteral("something else"));
  QDateTime copiedAt;
  QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &window,
                   [&] { copiedAt = app::Clock::current().now(); });
  const int before = int(runner.log.size());
  librarytest::run(dictation.pasteLastDictation());
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("Hello from the fake service."));
  ASSERT_TRUE(copiedAt.isValid());
  EXPECT_GE(copiedAt.msecsTo(runner.timeOf("globalPaste", before)), 100);
}

}  // namespace
}  // namespace dictationtest
