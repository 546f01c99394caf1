#pragma once

#include "services/models/MeetingEventsResponse.h"

#include <QCoroTask>
#include <QDateTime>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;

namespace app {

class MeetingOptionsMenu;
class MeetingService;
class UrlLauncher;

// "My Meetings": the meetings the service picks from the user's calendars,
// in its order, each opened, copied or joined by the meeting bot; a button
// to the web app's calendar settings. One load at a time: a refresh during
// a load is dropped. A view over its own small state; UI thread.
class MyMeetingsScreen : public QWidget {
  Q_OBJECT

 public:
  struct Services {
    MeetingService& meetings;
    UrlLauncher& browser;
    QString webUrl;  // the web app's base address
    // Makes the tray's next-meeting entry fetch again; empty: no tray is told.
    std::function<void()> clearTrayCache;
  };

  enum class Tint { live, upcoming, past };
  // What one row shows, worked out against `now` when the list is built.
  struct RowView {
    bool live = false;
    bool upcoming = false;
    QString badge;  // "LIVE", "UPCOMING" or empty
    Tint tint = Tint::past;
    QString when;   // "Today at 10:00 - 10:30"
  };
  static RowView rowView(const MeetingEvent& event, const QDateTime& now);

  enum class View { loading, error, list, empty };
  // `onBack` closes the screen; the header with it shows only below the desktop width.
  MyMeetingsScreen(Services services, bool desktop, std::function<void()> onBack, QWidget* parent = nullptr);
  ~MyMeetingsScreen() override;

  View view() const;
  const QList<MeetingEvent>& events() const { return events_; }
  const QString& errorMessage() const { return error_; }
  bool isLoadRunning() const { return loadRunning_; }
  bool isScrolled() const { return scrolled_; }
  bool hasConnectedCalendar() const { return lastResponse_ && lastResponse_->hasConnectedCalendar(); }
  QString emptyTitle() const;
  QString emptyMessage() const;
  QString calendarButtonText() const;

  QCoro::Task<> loadMeetings(bool showLoading = true);
  QCoro::Task<> refreshMeetings();
  void launchMeeting(const QString& webLink);
  void copyToClipboard(const QString& text);
  QCoro::Task<> joinWithBot(MeetingEvent event);
  void openCalendarSettings();
  // `anchor` in window coordinates.
  MeetingOptionsMenu* showMeetingOptions(QPoint anchor, const MeetingEvent& event);
  // The anchor of a long press: the top-left corner of the screen's own area.
  QPoint longPressAnchor() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void scheduleRebuild();
  void rebuild();
  void addRows(QVBoxLayout* list, QWidget* content);
  void pulled(int distance);

  Services services_;
  bool desktop_;
  QScrollArea* scroll_ = nullptr;
  QList<MeetingEvent> events_;
  bool loading_ = true;
  QString error_;
  bool loadRunning_ = false;
  bool scrolled_ = false;
  std::optional<MeetingEventsResponse> lastResponse_;
  bool rebuildPending_ = false;
  int pull_ = 0;          // how far the content is pulled past its top
  int dragStartY_ = -1;   // a press on the list at its top
};

}  // namespace app
