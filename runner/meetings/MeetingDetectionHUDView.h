#pragma once

#include "runner/meetings/MeetingPanel.h"
#include "timing/ClockTimer.h"

#include <QString>

#include <vector>

namespace runner {

// What the meeting panel shows and when it dismisses itself, apart from the
// drawing: the name line, which controls exist (the record buttons and the
// close button only under the pointer), the options menu, and the 15 s
// countdown that freezes under the pointer. The countdown ticks 60 times a
// second on the runner clock and repaints nothing (no bar is drawn).
// Thread: main thread.
class MeetingDetectionHUDView {
 public:
  static constexpr double kAutoDismissSeconds = 15.0;
  static constexpr int kTickMs = 16;  // about 1/60 s

  struct MenuEntry {
    QString text;
    QString symbol;
    std::function<void()> action;
  };

  // `actions` are the panel's: the view calls them as the user chooses.
  MeetingDetectionHUDView(const QString& appName, MeetingPanel::Callbacks actions);

  // The name shown under the title and used in the menu: "Meeting" when empty.
  const QString& appName() const { return appName_; }
  bool isHovering() const { return isHovering_; }
  bool showsActionButtons() const { return isHovering_; }
  bool showsCloseButton() const { return isHovering_; }
  bool showsProgressBar() const { return false; }
  double dismissProgress() const { return dismissProgress_; }
  std::vector<MenuEntry> menuEntries() const;

  void setHovering(bool hovering) { isHovering_ = hovering; }
  // On screen: the countdown starts from full; off screen: it stops.
  void startDismissTimer();
  void stopDismissTimer();
  bool isCountingDown() const { return dismissTimer_.isActive(); }

  void recordScreen() const;
  void recordAudio() const;
  void dismiss() const;

 private:
  void tick();

  QString appName_;
  MeetingPanel::Callbacks actions_;
  bool isHovering_ = false;
  double dismissProgress_ = 1.0;
  timing::ClockTimer dismissTimer_;
};

}  // namespace runner
