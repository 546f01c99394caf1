#pragma once

#include <QString>

namespace runner {

// The prompt panels' sound (the meeting and the calendar prompts): a short
// two-note chime of our own, one player for the process. The WAV is written
// once into a folder of the process's own, made exclusively (mode 0700,
// a fresh name), never under a fixed name in the shared temporary folder.
// Thread: main thread.
class HUDPromptSound {
 public:
  static void play();
  // The file the player reads; empty when it could not be written.
  static QString soundFile();
  // Plays asked for in this process (the panels' tests).
  static int playCount();
  // Removes the file and its folder; for the end of the process, which runs
  // no static destructor (later plays find no file and play nothing).
  static void removeSoundFile();
};

}  // namespace runner
