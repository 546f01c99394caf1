#pragma once

#include "runner/meetings/MeetingDetectionHUDView.h"
#include "runner/meetings/MeetingPanel.h"

#include <QPointer>
#include <QRectF>

#include <memory>

class QWidget;

namespace runner {

class RunnerSettings;
class MeetingHUDWindow;

// The meeting prompt on screen: a frameless tool window that floats above
// other windows and never takes the keyboard focus, so the meeting keeps it.
// It fades in (0.2 s) 16 points from the top and right edges of the primary
// screen's work area with its sound, shows a MeetingDetectionHUDView, and
// fades out (0.15 s) at hide; its frame is kept under
// "meetingDetectionHUDPosition" at every hide. The window outlives the panel
// until its fade-out has run. Thread: main thread.
class MeetingDetectionHUD : public MeetingPanel {
 public:
  static constexpr int kMinimumWidth = 360;
  static constexpr int kMinimumHeight = 130;
  static constexpr int kEdgeMargin = 16;
  static constexpr int kShowMs = 200;
  static constexpr int kHideMs = 150;

  explicit MeetingDetectionHUD(RunnerSettings& settings);
  ~MeetingDetectionHUD() override;

  void setCallbacks(Callbacks callbacks) override;
  void show(const QString& appName) override;
  void hide() override;
  // A window close request: the panel hides and reports a dismissal instead.
  void close();

  // For tests and screenshots.
  QWidget* window() const;
  const MeetingDetectionHUDView* view() const { return view_.get(); }
  MeetingDetectionHUDView* view() { return view_.get(); }

 private:
  void updateContentView();
  void positionTopRight();
  void savePosition();
  void restorePosition();
  // The view's actions: each writes its line, then reaches the panel if it still lives.
  Callbacks viewActions();

  RunnerSettings& settings_;
  QString currentAppName_;
  Callbacks callbacks_;
  std::unique_ptr<MeetingDetectionHUDView> view_;
  QPointer<MeetingHUDWindow> window_;
  std::shared_ptr<MeetingDetectionHUD*> self_;
};

}  // namespace runner
