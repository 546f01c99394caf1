// The entry point of libVantrelSoundEffect.so (Qt Multimedia); everything
// else in it is hidden.
#include "platform/sound_effect/SoundEffectModuleApi.h"

#include <QCoreApplication>
#include <QSoundEffect>
#include <QUrl>

namespace {

QSoundEffect* effect = nullptr;

void play(const QString& file) {
  if (!effect) {
    effect = new QSoundEffect();
    // Gone while the application is torn down, before the sound server's
    // connection it plays through: as a child of the application it went
    // after it, and the process then aborted at exit now and then.
    qAddPostRoutine([] {
      effect->stop();
      delete effect;
      effect = nullptr;
    });
  }
  const QUrl source = QUrl::fromLocalFile(file);
  if (effect->source() != source) effect->setSource(source);
  effect->play();
}

}  // namespace

extern "C" __attribute__((visibility("default"))) const sound_effect::SoundEffectModuleApi*
vantrel_sound_effect_module_api() {
  static const sound_effect::SoundEffectModuleApi api{sound_effect::kSoundEffectModuleApiVersion, &play};
  return &api;
}
