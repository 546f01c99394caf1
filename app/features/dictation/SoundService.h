#pragma once

#include <QCoroTask>

#include <functional>

namespace app {

// The short start and stop sounds of a recording, at low volume, unless the
// sounds are muted. A playback failure is only logged. UI thread only.
class SoundService {
 public:
  enum class Sound { start, stop };
  using Player = std::function<void(Sound sound)>;

  static QCoro::Task<> playStartSound();
  static QCoro::Task<> playStopSound();

  static void setMuted(bool muted);
  static bool isMuted();
  // Tests hear the sounds through a player of their own; empty restores the speaker.
  static void setPlayer(Player player);
};

}  // namespace app
