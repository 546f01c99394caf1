/*
 * Plays a short generated tone when a recording starts or stops. Both entry points go through
 * play(), which checks the mute flag, then hands the sound to a custom player if one is set, or
 * else to a QSoundEffect that effectFor() builds on first use and keeps. The flag, the player and
 * the effects live in one process-wide State without a lock.
 */
#include "features/dictation/SoundService.h"

#include "utils/Logger.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QSoundEffect>
#include <QUrl>

#include <cmath>
#include <map>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("SoundService"));
  return instance;
}

constexpr int kSampleRate = 44100;
constexpr double kVolume = 0.3;

struct State {
  bool muted = false;
  SoundService::Player player;
  // Owned by the application object: they must go before it does.
  std::map<SoundService::Sound, QPointer<QSoundEffect>> effects;
};

State& state() {
  static State instance;
  return instance;
}

// A short fading tone as a 16-bit mono WAV: no sound files need to ship.
QByteArray toneWav(double frequency, int milliseconds) {
  // At 140 ms this is 44100 × 140 / 1000 = 6174 samples.
  const int samples = kSampleRate * milliseconds / 1000;
  QByteArray pcm;
  QDataStream out(&pcm, QIODevice::WriteOnly);
  out.setByteOrder(QDataStream::LittleEndian);
  for (int i = 0; i < samples; ++i) {
    // Falls in a straight line from 1 to almost 0, so the tone does not end in a click.
    const double fade = 1.0 - double(i) / samples;
    out << qint16(std::lround(12000.0 * fade * std::sin(2.0 * M_PI * frequency * i / kSampleRate)));
  }
  QByteArray wav;
  QDataStream header(&wav, QIODevice::WriteOnly);
  header.setByteOrder(QDataStream::LittleEndian);
  header.writeRawData("RIFF", 4);
  header << quint32(36 + pcm.size());
  header.writeRawData("WAVEfmt ", 8);
  header << quint32(16) << quint16(1) << quint16(1) << quint32(kSampleRate) << quint32(kSampleRate * 2)
         << quint16(2) << quint16(16);
  header.writeRawData("data", 4);
  header << quint32(pcm.size());
  return wav + pcm;
}

QSoundEffect* effectFor(SoundService::Sound sound) {
  // A reference into the map, so assigning to it below is what caches the effect.
  QPointer<QSoundEffect>& slot = state().effects[sound];
  if (slot) return slot.data();
  // The effect needs the application as its owner. Nothing is cached here or on a file failure, so
  // the next call tries again.
  if (!QCoreApplication::instance()) return nullptr;
  const bool start = sound == SoundService::Sound::start;
  const QString path = QDir::temp().filePath(start ? QStringLiteral("vantrel_record_start.wav")
                                                   : QStringLiteral("vantrel_record_stop.wav"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(toneWav(start ? 880.0 : 660.0, 140)) < 0) {
    logger().warning(QStringLiteral("Failed to prepare sound: ") + file.errorString());
    return nullptr;
  }
  // Closing flushes the tone to disk before the effect reads it.
  file.close();
  slot = new QSoundEffect(QCoreApplication::instance());
  slot->setSource(QUrl::fromLocalFile(path));
  slot->setVolume(kVolume);
  return slot.data();
}

void play(SoundService::Sound sound) {
  // Muting silences a custom player too.
  if (state().muted) return;
  try {
    if (state().player) {
      state().player(sound);
      return;
    }
    if (QSoundEffect* effect = effectFor(sound)) effect->play();
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Failed to play sound: ") + QString::fromUtf8(e.what()));
  }
}

}  // namespace

// The task completes once playback has been requested, not when the tone has ended.
QCoro::Task<> SoundService::playStartSound() {
  play(Sound::start);
  co_return;
}

QCoro::Task<> SoundService::playStopSound() {
  play(Sound::stop);
  co_return;
}

void SoundService::setMuted(bool muted) { state().muted = muted; }

bool SoundService::isMuted() { return state().muted; }

void SoundService::setPlayer(Player player) { state().player = std::move(player); }

}  // namespace app
