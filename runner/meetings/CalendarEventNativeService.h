#pragma once

#include "runner/support/LentChannel.h"

#include <QString>

#include <optional>

namespace runner {

class RunnerSettings;

// The upcoming-event prompt: one per process, made by the composition root.
// What the channels use of it: the stored switch, which event is offered
// and the one-hour memory of a dismissed event. The panel itself comes with
// the HUD windows. Thread: main thread.
class CalendarEventNativeService {
 public:
  struct Event {
    QString eventId;
    QString title;
    QString timeRange;
    QString webLink;
    std::optional<QString> platform;
  };

  explicit CalendarEventNativeService(RunnerSettings& settings);

  // Lent by the calendar channel handler.
  LentChannel methodChannel;
  // The stored switch ("calendarEventNotificationsEnabled", false when never set).
  bool isEnabled = false;

  void setEnabled(bool enabled);
  // Offers the event unless reminders are off, it is already offered, or
  // the user dismissed it less than an hour ago.
  void showEvent(const Event& event);
  void hideEvent();

  std::optional<Event> shownEvent() const { return shown_; }

  static constexpr int kDismissMemorySeconds = 3600;

 private:
  bool dismissedRecently(const QString& eventId);

  RunnerSettings& settings_;
  std::optional<Event> shown_;
};

}  // namespace runner
