#pragma once

#include <QString>

namespace sound_effect {

// Short sounds of the program's own (the prompt panels' chime). The player
// (Qt Multimedia and the sound server's libraries) is the module
// libVantrelSoundEffect.so, loaded at the first play, so the program's start
// maps none of it. Main thread.
class SoundEffect {
 public:
  // Plays a short WAV file; false with *error set when the player cannot be loaded.
  static bool play(const QString& file, QString* error);
};

}  // namespace sound_effect
