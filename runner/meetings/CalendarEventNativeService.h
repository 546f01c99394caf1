#pragma once

#include "runner/support/LentChannel.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace runner {

class CalendarEventHUD;
class RunnerSettings;

// The upcoming-event prompt: one per process, made by the composition root.
// It decides whether an event may be offered (reminders on, not dismissed in
// the last hour, not already offered), shows it in a CalendarEventHUD, and
// carries out the user's choice there: join (https links only), join and
// record, dismiss, open the app or its settings, each told to the app on
// the lent channel. Shows and hides take effect queued, in call order.
// Thread: main thread.
class CalendarEventNativeService : public QObject {
  Q_OBJECT

 public:
  struct Event {
    QString eventId;
    QString title;
    QString timeRange;
    QString webLink;
    std::optional<QString> platform;
  };

  // What the service does outside itself; empty members take the desktop's own.
  struct Environment {
    // Hands a link to the browser or meeting application.
    std::function<bool(const QUrl&)> openUrl;
    // Brings the runner's main window to the front.
    std::function<void()> raiseApp;
  };

  explicit CalendarEventNativeService(RunnerSettings& settings, Environment environment = {});
  ~CalendarEventNativeService() override;

  // Lent by the calendar channel handler.
  LentChannel methodChannel;
  // The stored switch ("calendarEventNotificationsEnabled", false when never set).
  bool isEnabled = false;

  void setEnabled(bool enabled);
  // Offers the event unless reminders are off, it is already offered, or
  // the user dismissed it less than an hour ago.
  void showEvent(const Event& event);
  void hideEvent();
  void setRaiseApp(std::function<void()> raiseApp) { environment_.raiseApp = std::move(raiseApp); }

  // The event whose panel is on screen.
  std::optional<Event> shownEvent() const { return shown_; }
  CalendarEventHUD* calendarHUD() const { return hud_.get(); }

  // The user's choices on the panel.
  void joinMeeting(const QString& webLink);
  // `recordingType`: "screen" or "audio".
  void joinMeetingAndRecord(const QString& webLink, const QString& recordingType);
  void userDismissedNotification(const QString& eventId);
  void openVantrel();
  void openCalendarNotificationSettings();

  // Links from calendar invitations come from anyone: only https is opened.
  static bool isJoinableLink(const QString& webLink);

  static constexpr int kDismissMemorySeconds = 3600;

 signals:
  // The notifications of CalendarEventConfig.
  void posted(const QString& name, const QVariantMap& userInfo);

 private:
  bool dismissedRecently(const QString& eventId);
  void display(const Event& event);
  void dropPanel();
  // False when the link was refused or nothing on this computer took it.
  bool openLink(const QString& webLink);
  void send(const QString& method, const QVariant& arguments = {});

  RunnerSettings& settings_;
  Environment environment_;
  std::unique_ptr<CalendarEventHUD> hud_;
  std::optional<Event> shown_;
};

}  // namespace runner
