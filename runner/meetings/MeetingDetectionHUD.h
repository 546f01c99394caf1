#pragma once

#include "runner/meetings/MeetingDetectionHUDView.h"
#include "runner/meetings/MeetingPanel.h"

#include <QPointer>

#include <memory>

class QWidget;

namespace runner {

class HUDFloatingPanel;
class MeetingHUDContent;
class RunnerSettings;

// The meeting prompt on screen, on the runner's floating panel: it never
// takes the keyboard, so the meeting keeps it. It fades in (0.2 s, from a
// 0.95 scale) 16 points from the top and right edges of the main screen's
// work area with its sound, shows what its MeetingDetectionHUDView decides,
// and fades out (0.15 s) at hide; its frame is kept under
// "meetingDetectionHUDPosition" at every hide. A panel dropped while on
// screen finishes its fade alone. Thread: main thread.
class MeetingDetectionHUD : public MeetingPanel {
 public:
  static inline const QString kPositionKey = QStringLiteral("meetingDetectionHUDPosition");

  explicit MeetingDetectionHUD(RunnerSettings& settings);
  ~MeetingDetectionHUD() override;

  void setCallbacks(Callbacks callbacks) override;
  void show(const QString& appName) override;
  void hide() override;
  // A window close request: the panel hides and reports a dismissal instead.
  void close();

  // For tests and screenshots.
  QWidget* window() const;
  QWidget* content() const;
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
  std::unique_ptr<HUDFloatingPanel> panel_;
  QPointer<MeetingHUDContent> content_;  // owned by the panel
  std::shared_ptr<MeetingDetectionHUD*> self_;
};

}  // namespace runner
