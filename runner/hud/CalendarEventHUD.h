#pragma once

#include "timing/ClockTimer.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace runner {

class CalendarEventHUDView;
class HUDFloatingPanel;
class RunnerSettings;

// The floating prompt of one upcoming calendar event: shown 16 from the top
// right of the main screen's visible frame, it offers to join, to join and
// record, and goes away by itself after 15 s not under the pointer (a
// dismissal). It knows nothing of channels: the calendar service binds the
// callbacks. Never takes the keyboard. Thread: main thread.
class CalendarEventHUD {
 public:
  static inline const QString kPositionKey = QStringLiteral("calendarEventHUDPosition");

  explicit CalendarEventHUD(RunnerSettings& settings);
  ~CalendarEventHUD();

  void show(const QString& eventId, const QString& title, const QString& timeRange, const QString& webLink,
            const std::optional<QString>& platform);
  void hide();

  const QString& currentEventId() const { return eventId_; }
  const QString& currentWebLink() const { return webLink_; }

  std::function<void()> onJoinMeetingPressed;
  std::function<void()> onJoinAndRecordScreenPressed;
  std::function<void()> onJoinAndRecordAudioPressed;
  // The panel went away without a choice: its close control, the countdown, a close request.
  std::function<void()> onDismissPressed;
  std::function<void()> onOpenApp;
  std::function<void()> onOpenSettings;

  HUDFloatingPanel& panel() const { return *panel_; }
  CalendarEventHUDView& view() const { return *view_; }
  // The countdown's remaining fraction, 1 at the show.
  double dismissProgress() const;
  bool isCountingDown() const { return countdown_.isActive(); }

 private:
  void fitContent();
  void placeTopRight();
  void savePosition();
  void restorePosition();
  void startCountdown();
  void countdownTick();
  void dismiss();

  RunnerSettings& settings_;
  std::unique_ptr<HUDFloatingPanel> panel_;
  CalendarEventHUDView* view_;  // owned by the panel
  QString eventId_;
  QString title_;
  QString timeRange_;
  QString webLink_;
  std::optional<QString> platform_;
  timing::ClockTimer countdown_;
  qint64 remainingMs_ = 0;
  QDateTime lastTick_;
};

}  // namespace runner
