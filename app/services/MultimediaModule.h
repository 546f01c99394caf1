#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>

namespace app {

class DictationRecorder;
class MediaPlayerFactory;

// What the app plays, records and films through Qt Multimedia (the player's
// parts, the capture beeps, the voice recorder's sounds, the dictation
// microphone, the camera) is the library libVantrelMultimedia.so, loaded on
// first use: Qt Multimedia and the sound server's libraries (a dozen) are
// then not mapped before the first frame. The file $VANTREL_MULTIMEDIA_LIBRARY
// names when that is set; otherwise the one beside the running program, then
// the build tree's. The version refuses a library of another build.
inline constexpr int kMultimediaModuleApiVersion = 1;

struct MultimediaModuleApi {
  int version;
  // The player's parts on Qt Multimedia. UI thread.
  MediaPlayerFactory* (*players)();
  // Plays a WAV file on the process's one capture-sound player, cutting off
  // the sound before; false when there is no output device. UI thread.
  bool (*playCaptureSound)(const QString& file, float volume);
  // Plays a sound (a qrc: or file: URL) on a player of its own that goes
  // when the sound ended or failed. UI thread.
  void (*playSound)(const QUrl& source, double volume);
  // The default microphone into a WAV file. UI thread.
  std::unique_ptr<DictationRecorder> (*createMicrophoneRecorder)();
  bool (*hasCamera)();
  // One still of the default camera as PNG bytes; raises AppException.
  QCoro::Task<std::optional<QByteArray>> (*takePhoto)();
};

inline constexpr char kMultimediaModuleEntry[] = "vantrel_multimedia_module_api";

// The library, loaded at the first call (which waits for the dynamic loader);
// later calls return that outcome: null with the reason in *error when it
// cannot be loaded. Thread: any.
const MultimediaModuleApi* multimediaModule(QString* error = nullptr);
// Loads it on a worker of the global thread pool, so that the first sound or
// player does not wait for the loader on the UI thread.
void preloadMultimediaModule();

}  // namespace app
