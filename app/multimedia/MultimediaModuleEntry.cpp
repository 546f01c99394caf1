// The entry point of libVantrelMultimedia.so: the table of what the app does
// through Qt Multimedia.
#include "services/MultimediaModule.h"

#include "features/dictation/MicrophoneWavRecorder.h"
#include "features/player/QtMediaPlayerFactory.h"
#include "multimedia/QtCamera.h"
#include "multimedia/QtSounds.h"

namespace {

app::MediaPlayerFactory* players() {
  // Made at the first call and kept by the module; callers get a pointer they must not delete.
  static app::QtMediaPlayerFactory factory;
  return &factory;
}

std::unique_ptr<app::DictationRecorder> createMicrophoneRecorder() {
  return std::make_unique<app::MicrophoneWavRecorder>();
}

}  // namespace

// C linkage gives the function a plain name to look up at run time, and default visibility keeps
// it exported when the library hides its other symbols.
extern "C" __attribute__((visibility("default"))) const app::MultimediaModuleApi* vantrel_multimedia_module_api() {
  // The entries are positional: their order must match the members of MultimediaModuleApi.
  static const app::MultimediaModuleApi api{app::kMultimediaModuleApiVersion,
                                            &players,
                                            &app::QtSounds::playCaptureSound,
                                            &app::QtSounds::play,
                                            &createMicrophoneRecorder,
                                            &app::QtCamera::available,
                                            &app::QtCamera::takePhoto};
  return &api;
}
