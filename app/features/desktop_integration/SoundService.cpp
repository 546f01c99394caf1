/*
 * Plays a short sound for the start or the stop of a capture. A request first passes the tray's
 * mute, then goes to the player set with setPlayer() if there is one, else to the multimedia
 * module together with the path of a copied asset. Both the player and the set of sounds already
 * copied are process-wide statics without a lock.
 */
#include "features/desktop_integration/SoundService.h"

#include "features/desktop_integration/SystemTrayService.h"
#include "services/MultimediaModule.h"
#include "utils/Logger.h"
#include "utils/PrivateTempFolder.h"

#include <QDir>
#include <QFile>

#include <set>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("SoundService"));
  return instance;
}

struct State {
  SoundService::Player player;
};

State& state() {
  static State instance;
  return instance;
}

QString assetOf(SoundService::Sound sound) {
  return sound == SoundService::Sound::start ? QStringLiteral(":/sounds/start.wav") : QStringLiteral(":/sounds/stop.wav");
}

// The player reads plain files only: the asset is copied out, into the
// user's own temporary folder, once per run.
QString copiedAsset(SoundService::Sound sound) {
  const QString target = SoundService::assetCopyPath(sound);
  if (target.isEmpty()) throw std::runtime_error("no private temporary folder");
  static std::set<SoundService::Sound> copied;
  // The set starts empty in each process, so a file left by an earlier run is replaced at first
  // use. The exists check copies again when the file was deleted meanwhile.
  if (copied.count(sound) && QFile::exists(target)) return target;
  QFile::remove(target);
  // QFile::copy and QFile::rename both refuse an existing destination, so leftovers under either
  // name must go first.
  QFile::remove(target + QStringLiteral(".part"));
  // Copying under another name and renaming last keeps a half-written file from ever standing
  // under the target name.
  if (!QFile::copy(assetOf(sound), target + QStringLiteral(".part")) ||
      !QFile::rename(target + QStringLiteral(".part"), target)) {
    throw std::runtime_error("sound asset not available: " + assetOf(sound).toStdString());
  }
  copied.insert(sound);
  return target;
}

void play(SoundService::Sound sound, const char* name) {
  const QString label = QString::fromLatin1(name);
  try {
    // A player set here is served before the module is loaded or an asset copied, so it needs
    // neither.
    if (state().player) {
      state().player(sound);
      return;
    }
    QString error;
    const MultimediaModuleApi* module = multimediaModule(&error);
    if (!module) throw std::runtime_error(error.toStdString());
    if (!module->playCaptureSound(copiedAsset(sound), SoundService::kVolume)) {
      logger().info(QStringLiteral("No audio output - skipping ") + label.toLower() + QStringLiteral(" sound"));
      return;
    }
    logger().fine(label + QStringLiteral(" sound played"));
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Failed to play %1 sound: ").arg(label.toLower()) + QString::fromUtf8(e.what()));
  }
}

// The tray's mute, read at each call.
bool muted(SystemTrayService& tray, const char* name) {
  if (!tray.soundMuted()) return false;
  logger().info(QString::fromLatin1(name) + QStringLiteral(" sound muted - skipping playback"));
  return true;
}

}  // namespace

QCoro::Task<> SoundService::playStartSound(SystemTrayService& tray) {
  // Nothing is awaited in the body, so the request is handed over before the call returns.
  if (!muted(tray, "Start")) play(Sound::start, "Start");
  co_return;
}

QCoro::Task<> SoundService::playStopSound(SystemTrayService& tray) {
  if (!muted(tray, "Stop")) play(Sound::stop, "Stop");
  co_return;
}

void SoundService::setPlayer(Player player) { state().player = std::move(player); }

QString SoundService::assetCopyPath(Sound sound) {
  const QString folder = PrivateTempFolder::path();
  if (folder.isEmpty()) return {};
  return QDir(folder).filePath(sound == Sound::start ? QStringLiteral("sound_start.wav") : QStringLiteral("sound_stop.wav"));
}

}  // namespace app
