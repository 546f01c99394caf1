#pragma once

#include <QString>
#include <QUrl>

class QSoundEffect;

namespace app {

// The app's short sounds on Qt Multimedia. UI thread.
class QtSounds {
 public:
  // Plays a WAV file on the process's one capture-sound player (made at the
  // first call, gone before the application), cutting off the sound before;
  // false when there is no output device.
  static bool playCaptureSound(const QString& file, float volume);
  // That player once a sound was played on it (tests look at it).
  static QSoundEffect* captureSoundPlayer();
  // Plays `source` on a player of its own, which goes when the sound ended
  // or failed.
  static void play(const QUrl& source, double volume);
};

}  // namespace app
