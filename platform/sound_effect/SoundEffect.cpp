/*
 * Plays a sound through a module that the first play() loads. The outcome is kept in a
 * function-local static, so a failed load is not tried again and later calls return the same error
 * text.
 */
#include "platform/sound_effect/SoundEffect.h"

#include "platform/ModuleLoading.h"
#include "platform/sound_effect/SoundEffectModuleApi.h"

namespace sound_effect {

namespace {

using LoadedModule = platform::LoadedModule<SoundEffectModuleApi>;

LoadedModule load() {
  platform::ModuleSpec spec{"libVantrelSoundEffect.so", "VANTREL_SOUND_EFFECT_LIBRARY", {}, kSoundEffectModuleEntry,
                            kSoundEffectModuleApiVersion, QStringLiteral("sound effect module")};
#ifdef VANTREL_SOUND_EFFECT_BUILD_PATH
  spec.builtPath = QStringLiteral(VANTREL_SOUND_EFFECT_BUILD_PATH);
#endif
  return platform::loadModule<SoundEffectModuleApi>(spec);
}

const LoadedModule& module() {
  static const LoadedModule loaded = load();
  return loaded;
}

}  // namespace

bool SoundEffect::play(const QString& file, QString* error) {
  const LoadedModule& loaded = module();
  if (!loaded.api) {
    if (error) *error = loaded.error;
    return false;
  }
  // The module's play returns nothing, so true means only that the request was passed on.
  loaded.api->play(file);
  return true;
}

}  // namespace sound_effect
