#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QScrollArea;
class QVBoxLayout;

namespace app {

class AnalyticsService;
class CalendarEventNotificationProvider;
class FeatureFlagsService;
class MeetingDetectionProvider;
class UrlLauncher;

// "Meeting Notifications": meeting detection on or off, the applications
// whose calls raise no panel, and calendar reminders with the way to connect
// a calendar. A view over the two holders: it rebuilds when either changes
// and keeps only its scroll position.
class MeetingDetectionScreen : public QWidget {
  Q_OBJECT

 public:
  struct Services {
    MeetingDetectionProvider& meetings;
    CalendarEventNotificationProvider& calendar;
    const FeatureFlagsService& flags;
    AnalyticsService& analytics;
    UrlLauncher& browser;
    QString webUrl;  // the web app's base address
  };

  // `onBack` closes the screen; the header bar with it is shown only below
  // the desktop width.
  MeetingDetectionScreen(Services services, bool desktop, std::function<void()> onBack, QWidget* parent = nullptr);

  bool isScrolled() const { return scrolled_; }
  // What a tap on the connect line does.
  void connectCalendar();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void scheduleRebuild();
  void rebuild();
  void addNotificationsSection(QVBoxLayout* list);
  void addMutedAppsSection(QVBoxLayout* list);
  void addCalendarSection(QVBoxLayout* list);

  Services services_;
  bool desktop_;
  QScrollArea* scroll_ = nullptr;
  QPointer<QWidget> content_;
  bool scrolled_ = false;
  bool rebuildPending_ = false;
  bool menuOpen_ = false;          // the "Add app" menu is in its exec()
  bool rebuildAfterMenu_ = false;  // a rebuild came while it was open
};

}  // namespace app
