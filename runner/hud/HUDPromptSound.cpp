/*
 * Synthesises a two-note chime, writes it to a temporary WAV file and plays that file on request.
 * The first play() makes the folder and the file through soundFile(), and later plays reuse the
 * path. The folder is held in a function static, so removeSoundFile() can delete it explicitly.
 */
#include "runner/hud/HUDPromptSound.h"

#include "runner/support/RunnerLog.h"

#include "platform/sound_effect/SoundEffect.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <memory>
#include <utility>

namespace runner {

namespace {

int plays = 0;

// Made with the first play; removed when the process ends.
std::unique_ptr<QTemporaryDir>& soundFolder() {
  static std::unique_ptr<QTemporaryDir> folder;
  return folder;
}

QByteArray chime() {
  constexpr int rate = 44100;
  constexpr double seconds = 0.45;
  constexpr double split = 0.15;
  // 44100 × 0.45 gives 19845 frames; at two bytes each the samples take 39690 bytes. The second
  // note starts at frame 6615, which is 0.15 × 44100.
  const int frames = int(rate * seconds);
  QByteArray pcm(frames * 2, Qt::Uninitialized);
  for (int i = 0; i < frames; ++i) {
    const double t = double(i) / rate;
    const double frequency = t < split ? 880.0 : 1318.5;
    // The decay starts again at the split, so the second note sets in at full level. The first has
    // fallen to exp(-0.9), about 0.41, by then.
    const double envelope = std::exp(-6.0 * (t < split ? t : t - split));
    const auto sample = qint16(0.25 * envelope * 32767.0 * std::sin(2 * M_PI * frequency * t));
    qToLittleEndian(sample, pcm.data() + i * 2);
  }
  QByteArray header;
  const auto u32 = [&header](quint32 v) {
    v = qToLittleEndian(v);
    header.append(reinterpret_cast<const char*>(&v), 4);
  };
  const auto u16 = [&header](quint16 v) {
    v = qToLittleEndian(v);
    header.append(reinterpret_cast<const char*>(&v), 2);
  };
  header.append("RIFF");
  // The RIFF size leaves out its own first 8 bytes: 44 header bytes less 8 is 36, plus the
  // samples.
  u32(quint32(36 + pcm.size()));
  header.append("WAVEfmt ");
  u32(16);
  u16(1);  // PCM
  u16(1);  // mono
  u32(rate);
  u32(rate * 2);
  u16(2);
  u16(16);
  header.append("data");
  u32(quint32(pcm.size()));
  return header + pcm;
}

}  // namespace

QString HUDPromptSound::soundFile() {
  // The lambda runs once per process, so a failure is remembered as an empty path and is not
  // retried.
  static const QString path = [] {
    // QTemporaryDir makes a new folder of a random name, open to us alone.
    auto& folder = soundFolder();
    folder = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/vantrel-sounds-XXXXXX"));
    if (!folder->isValid()) {
      consoleLine(QStringLiteral("⚠️ No private folder for the prompt sound: ") + folder->errorString());
      return QString();
    }
    const QString file = folder->filePath(QStringLiteral("prompt.wav"));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) return QString();
    const QByteArray bytes = chime();
    if (out.write(bytes) != bytes.size()) return QString();
    return file;
  }();
  return path;
}

void HUDPromptSound::play() {
  // Counted before anything can fail, so a play without sound counts as well.
  ++plays;
  const QString file = soundFile();
  if (file.isEmpty()) return;
  QString error;
  if (!sound_effect::SoundEffect::play(file, &error)) {
    // Only the first playback failure is logged.
    static bool told = false;
    if (!std::exchange(told, true)) consoleLine(QStringLiteral("⚠️ The prompt sound cannot play: ") + error);
  }
}

int HUDPromptSound::playCount() { return plays; }

void HUDPromptSound::removeSoundFile() {
  if (auto& folder = soundFolder()) folder->remove();
}

}  // namespace runner
