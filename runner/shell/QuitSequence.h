#pragma once

#include "timing/ClockTimer.h"

#include <QObject>

#include <chrono>
#include <functional>

class QCoreApplication;

namespace runner {

class Recorder;

// How the process ends, whoever asks (the app's Quit, SIGTERM, SIGINT): the
// recording in progress is stopped and its files finished, at most
// kStopLimit, then the event loop ends. What follows is the facilities'
// teardown: upload sessions saved, workers and the keychain thread joined.
// Closing the main window only hides it, so the toolkit's own quit, which
// closes every window first, would never end the loop: the sequence takes
// the application's quit request instead. Thread: main thread.
class QuitSequence : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kStopLimit{3000};

  // exitLoop ends the event loop with the code; none: QCoreApplication::exit.
  explicit QuitSequence(Recorder& recorder, std::function<void(int)> exitLoop = {}, QObject* parent = nullptr);

  // Takes the quit requests of `app` from now on.
  void install(QCoreApplication& app);
  // Starts the sequence once; later requests wait for it.
  void begin();
  bool isRunning() const { return running_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void finish(int exitCode);

  Recorder& recorder_;
  std::function<void(int)> exitLoop_;
  bool running_ = false;
  bool finished_ = false;
  timing::ClockTimer stopLimit_;
};

}  // namespace runner
