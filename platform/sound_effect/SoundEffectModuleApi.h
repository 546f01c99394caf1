#pragma once

#include <QString>

namespace sound_effect {

// The table libVantrelSoundEffect.so hands to its loader; the version refuses
// a module of another build.
inline constexpr int kSoundEffectModuleApiVersion = 1;

struct SoundEffectModuleApi {
  int version;
  // Plays a short WAV file through the default output, from its start.
  // Main thread.
  void (*play)(const QString& file);
};

inline constexpr char kSoundEffectModuleEntry[] = "vantrel_sound_effect_module_api";

}  // namespace sound_effect
