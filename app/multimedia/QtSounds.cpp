/*
 * Plays sounds in two ways. The capture sound reuses one QSoundEffect, so a new one cuts off the
 * last; other sounds each get a QMediaPlayer that deletes itself at the end, so they may overlap.
 * Both kinds hang on the application object, and without one nothing plays.
 */
#include "multimedia/QtSounds.h"

#include "utils/Logger.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QCoreApplication>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QSoundEffect>

namespace app {
namespace {

// Owned by the application object: it must go before the application does.
QPointer<QSoundEffect>& captureSound() {
  // QPointer turns null when the effect is deleted, so the post routine's delete does nothing if
  // it is already gone.
  static QPointer<QSoundEffect> effect;
  return effect;
}

}  // namespace

bool QtSounds::playCaptureSound(const QString& file, float volume) {
  if (QMediaDevices::defaultAudioOutput().isNull()) return false;
  QPointer<QSoundEffect>& effect = captureSound();
  if (!effect && QCoreApplication::instance()) {
    effect = new QSoundEffect(QCoreApplication::instance());
    // Gone while the application can still run its audio backend down.
    qAddPostRoutine([] { delete captureSound().data(); });
  }
  // Reached only without an application object: false is kept for a missing output device.
  if (!effect) return true;
  effect->stop();
  effect->setSource(QUrl::fromLocalFile(file));
  effect->setVolume(volume);
  effect->play();
  return true;
}

QSoundEffect* QtSounds::captureSoundPlayer() { return captureSound().data(); }

void QtSounds::play(const QUrl& source, double volume) {
  if (!QCoreApplication::instance()) return;
  static const Logger log(QStringLiteral("AudioService"));
  auto* player = new QMediaPlayer(QCoreApplication::instance());
  // A child of the player, so deleting the player frees both.
  auto* output = new QAudioOutput(player);
  output->setVolume(float(volume));
  player->setAudioOutput(output);
  QObject::connect(player, &QMediaPlayer::mediaStatusChanged, player, [player](QMediaPlayer::MediaStatus status) {
    if (status == QMediaPlayer::EndOfMedia) log.fine(QStringLiteral("Sound effect played: ") + player->source().toString());
    if (status == QMediaPlayer::EndOfMedia || status == QMediaPlayer::InvalidMedia) player->deleteLater();
  });
  // An error may come along with InvalidMedia; a second deleteLater() does no harm.
  QObject::connect(player, &QMediaPlayer::errorOccurred, player, [player](QMediaPlayer::Error, const QString& text) {
    log.info(QStringLiteral("Error playing sound effect: ") + text);
    player->deleteLater();
  });
  player->setSource(source);
  player->play();
}

}  // namespace app
