#pragma once

#include "timing/ClockTimer.h"

#include <QObject>

#include <chrono>
#include <functional>

class QCoreApplication;

namespace runner {

class Recorder;

// How the process ends, whoever asks (the app's Quit, SIGTERM, SIGINT): the
// recording in progress is stopped, or the stop already under way waited
// for, until its files are finished (an audio recording's mixdown included);
// then the event loop ends. The wait ends early only when the stop did no
// work (Recorder::stopWorkDone) for stopLimit() of the recording's length
// and is not in the middle of a job then (Recorder::isStopWriting), and
// never lasts beyond kLongestStopLimit.
// What a stop cut off that way leaves is recovered at the next start. What follows is the facilities'
// teardown: upload sessions saved, workers and the keychain thread joined.
// Closing the main window only hides it, so the toolkit's own quit, which
// closes every window first, would never end the loop: the sequence takes
// the application's quit request instead. Thread: main thread.
class QuitSequence : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kStopLimit{3000};
  // A mixdown takes about 83 s per hour of audio here; the limit allows
  // three times that on top of kStopLimit, up to kLongestStopLimit, which
  // is also the longest a quit waits for a stop that goes on working.
  static constexpr double kStopShareOfLength = 0.07;
  static constexpr std::chrono::milliseconds kLongestStopLimit{600'000};
  static std::chrono::milliseconds stopLimit(std::chrono::milliseconds recordedLength);

  // exitLoop ends the event loop with the code; none: QCoreApplication::exit.
  explicit QuitSequence(Recorder& recorder, std::function<void(int)> exitLoop = {}, QObject* parent = nullptr);

  // The longest a quit waits for a stop (kLongestStopLimit unless set):
  // tests make a quit give up sooner with it.
  void setLongestStopLimit(std::chrono::milliseconds limit) { longestStopLimit_ = limit; }

  // Ends the process once main()'s objects and the application are gone:
  // what a static destructor of ours would still do (the keychain thread
  // joined, the prompt sound's folder removed) is done here, the output is
  // flushed, and the process ends without the static destructors and exit
  // handlers. Qt Multimedia's own releases its sound-server connection
  // without the lock its sound-server thread holds while it handles an
  // event, so a quit after any sound could abort in it.
  [[noreturn]] static void endProcess(int exitCode);

  // Takes the quit requests of `app` from now on.
  void install(QCoreApplication& app);
  // Starts the sequence once; later requests wait for it.
  void begin();
  bool isRunning() const { return running_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void finish(int exitCode);
  void armStopLimit();
  // One stop limit's time; then on while the stop worked meanwhile.
  void waitForStop();

  Recorder& recorder_;
  std::function<void(int)> exitLoop_;
  bool running_ = false;
  bool finished_ = false;
  timing::ClockTimer stopLimit_;
  std::chrono::milliseconds stopWindow_{0};
  std::chrono::milliseconds waitedForStop_{0};
  std::chrono::milliseconds longestStopLimit_ = kLongestStopLimit;
};

}  // namespace runner
