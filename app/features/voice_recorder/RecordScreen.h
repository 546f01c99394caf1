#pragma once

#include "features/voice_recorder/RecordScreenLogic.h"

#include <QWidget>

#include <memory>

class QAbstractButton;
class QLabel;

namespace app {

class DesktopModalActionButton;
class RecordingControls;
class RecordingTimer;
class RecordingWaveform;

// The full-window voice recorder of the "/record" route: the New Recording
// sheet's clock and waveform, one start button while idle and pause, stop and cancel
// while recording, and a way back to the library. It holds one controller,
// initialises it after its first frame, hands it every change of the
// application's state and disposes of it on the way out. What it shows is
// decided by plan(); it keeps no copy of the holder's state. UI thread only.
class RecordScreen : public QWidget {
  Q_OBJECT
 public:
  struct Plan {
    bool showStart = true;
    bool showControls = false;
    bool startEnabled = true;
    bool paused = false;
    QString status;
  };
  static Plan plan(bool recording, bool paused, bool busy);

  // `back`: leaves the screen; none returns the navigator to its home.
  explicit RecordScreen(RecordScreenLogic::Services services, std::function<void()> back = {},
                        QWidget* parent = nullptr);
  ~RecordScreen() override;

  RecordScreenLogic& logic() { return *logic_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  void applyTheme();
  void runGuarded(QCoro::Task<> (RecordScreenLogic::*action)(QWidget*), const char* failureToast);

  std::unique_ptr<RecordScreenLogic> logic_;
  std::function<void()> back_;
  QLabel* status_ = nullptr;
  RecordingTimer* timer_ = nullptr;
  RecordingWaveform* waveform_ = nullptr;
  DesktopModalActionButton* start_ = nullptr;
  RecordingControls* controls_ = nullptr;
  bool firstFrameScheduled_ = false;
};

}  // namespace app
