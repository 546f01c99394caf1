#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>

namespace app {

class SystemTrayService;

// The short beeps at the start and the end of a capture (dictation and the
// desktop recordings), through one player for the whole process at a
// fiftieth of full volume, unless the tray mutes them ("soundMuted", read at
// each call). A later sound cuts an earlier one off. Without an output device
// or an asset the sound is logged and skipped; nothing raises. The player is
// in the multimedia library (QtSounds). UI thread only.
class SoundService {
 public:
  enum class Sound { start, stop };
  using Player = std::function<void(Sound sound)>;

  static constexpr float kVolume = 0.02f;

  static QCoro::Task<> playStartSound(SystemTrayService& tray);
  static QCoro::Task<> playStopSound(SystemTrayService& tray);

  // Tests hear the sounds through a player of their own; empty restores the speaker.
  static void setPlayer(Player player);
  // Where the sound's asset is copied for the player (the player reads
  // files); empty without a private temporary folder.
  static QString assetCopyPath(Sound sound);
};

}  // namespace app
