/*
 * Shows one calendar reminder panel at a time and carries out what the user presses on it.
 * showEvent filters by the enabled flag, the remembered dismissal and the panel already up, then
 * queues display, which builds the panel, wires its callbacks and announces it. The button
 * handlers open links or raise the app, take the panel down and report over the method channel.
 * hud_ and shown_ are filled together in display and cleared together in dropPanel. Hiding,
 * building and deleting a panel are queued, because the handlers run inside the panel's own
 * callbacks.
 */
#include "runner/meetings/CalendarEventNativeService.h"

#include "runner/hud/CalendarEventHUD.h"
#include "runner/meetings/CalendarEventConfig.h"
#include "runner/support/RunnerLog.h"
#include "runner/support/RunnerSettings.h"

#include "timing/Clock.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

namespace runner {
namespace {

constexpr auto kEnabledKey = "calendarEventNotificationsEnabled";
constexpr auto kDismissedIdKey = "calendarEventDismissedEventId";
constexpr auto kDismissTimeKey = "calendarEventDismissTime";
const QString kLog = QStringLiteral("📅 CalendarEventNativeService: ");

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Meeting links often carry a passcode in the query: a log shows the rest.
QString linkForLog(const QString& webLink) {
  const QUrl url(webLink);
  // The rest is capped at 200 characters, and "?…" marks a removed query or fragment: a path
  // /j/5?pwd=x is logged as /j/5?….
  QString text = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString().left(200);
  if (url.hasQuery() || url.hasFragment()) text += QStringLiteral("?…");
  return text;
}

double nowSeconds() { return double(timing::Clock::current().now().toMSecsSinceEpoch()) / 1000.0; }

}  // namespace

CalendarEventNativeService::CalendarEventNativeService(RunnerSettings& settings, Environment environment)
    : settings_(settings), environment_(std::move(environment)) {
  // Only openUrl gets a default. raiseApp may stay empty and is tested at each use.
  if (!environment_.openUrl) environment_.openUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  // With nothing stored, reminders are off until setEnabled(true) saves the choice.
  isEnabled = settings_.boolean(QString::fromLatin1(kEnabledKey)).value_or(false);
  consoleLine(kLog + QStringLiteral("Loaded preferences, enabled=") + boolText(isEnabled));
}

CalendarEventNativeService::~CalendarEventNativeService() = default;

void CalendarEventNativeService::setEnabled(bool enabled) {
  isEnabled = enabled;
  settings_.setValue(QString::fromLatin1(kEnabledKey), enabled);
  consoleLine(kLog + QStringLiteral("Set enabled=") + boolText(enabled));
  // The hide is queued behind any display already waiting, so it also takes down a panel that was
  // about to appear.
  if (!enabled) hideEvent();
}

void CalendarEventNativeService::showEvent(const Event& event) {
  if (!isEnabled) {
    consoleLine(kLog + QStringLiteral("Notifications disabled, skipping"));
    return;
  }
  if (dismissedRecently(event.eventId)) return;
  // A repeat of the event on screen changes nothing; a different event replaces it.
  if (hud_ && shown_) {
    if (shown_->eventId == event.eventId) {
      consoleLine(kLog + QStringLiteral("Already showing event '") + event.eventId + QStringLiteral("'"));
      return;
    }
    hud_->hide();
    dropPanel();
  }
  // Runs after the old panel's deletion, which dropPanel queued first. The event is captured by
  // value, as the caller's object may be gone by then.
  QMetaObject::invokeMethod(this, [this, event] { display(event); }, Qt::QueuedConnection);
}

void CalendarEventNativeService::display(const Event& event) {
  // hud_ stays empty until this method runs, so two showEvent calls in one turn both get past the
  // check there; the second is stopped here.
  if (hud_) {
    // An earlier queued show won.
    consoleLine(kLog + QStringLiteral("HUD already visible"));
    return;
  }
  consoleLine(kLog + QStringLiteral("Displaying HUD for event: ") + event.title);
  shown_ = event;
  hud_ = std::make_unique<CalendarEventHUD>(settings_);
  // Each callback tests this pointer, so a press after the service is gone does nothing. The link
  // and id are copied because shown_ may be reset or replaced before the press.
  const QPointer<CalendarEventNativeService> self(this);
  const QString link = event.webLink, id = event.eventId;
  hud_->onJoinMeetingPressed = [self, link] {
    if (self) self->joinMeeting(link);
  };
  hud_->onJoinAndRecordScreenPressed = [self, link] {
    if (self) self->joinMeetingAndRecord(link, QStringLiteral("screen"));
  };
  hud_->onJoinAndRecordAudioPressed = [self, link] {
    if (self) self->joinMeetingAndRecord(link, QStringLiteral("audio"));
  };
  hud_->onDismissPressed = [self, id] {
    if (self) self->userDismissedNotification(id);
  };
  hud_->onOpenApp = [self] {
    if (self) self->openVantrel();
  };
  hud_->onOpenSettings = [self] {
    if (self) self->openCalendarNotificationSettings();
  };
  hud_->show(event.eventId, event.title, event.timeRange, event.webLink, event.platform);
  emit posted(QString::fromLatin1(CalendarEventConfig::kNotificationShown),
              {{QStringLiteral("eventId"), event.eventId}, {QStringLiteral("title"), event.title}});
}

// Acts on whatever panel exists when the queued call runs, not when it was requested. Until then
// shown_ stays readable for the handlers.
void CalendarEventNativeService::hideEvent() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (hud_) hud_->hide();
        dropPanel();
      },
      Qt::QueuedConnection);
}

void CalendarEventNativeService::dropPanel() {
  shown_.reset();
  // The panel may be inside one of its own callbacks: it goes on a later turn.
  if (hud_) {
    // hud_ is empty at once, so a new panel can be built, while the old one lives on in the
    // captured pointer. The empty lambda only carries it: the panel is deleted with the queued
    // call, also when Qt discards that call because the service is destroyed first.
    QMetaObject::invokeMethod(
        this, [doomed = std::shared_ptr<CalendarEventHUD>(hud_.release())] {}, Qt::QueuedConnection);
  }
}

// Strict parsing rejects a malformed link instead of repairing it. Other schemes such as http or
// file are refused, and so is an https URL without a host.
bool CalendarEventNativeService::isJoinableLink(const QString& webLink) {
  const QUrl url(webLink, QUrl::StrictMode);
  return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 && !url.host().isEmpty();
}

// True only when the opener accepted the link. The join handlers carry on after a false and pass
// the result along as linkOpened.
bool CalendarEventNativeService::openLink(const QString& webLink) {
  if (!isJoinableLink(webLink)) {
    consoleLine(kLog + QStringLiteral("Not opening a link that is not https: ") + linkForLog(webLink));
    return false;
  }
  if (environment_.openUrl(QUrl(webLink, QUrl::StrictMode))) return true;
  consoleLine(kLog + QStringLiteral("Nothing could open the meeting link: ") + linkForLog(webLink));
  return false;
}

// Without a channel the message is dropped, not kept for later.
void CalendarEventNativeService::send(const QString& method, const QVariant& arguments) {
  if (const engine::MethodChannel* channel = methodChannel.get()) channel->invokeMethod(method, arguments);
}

void CalendarEventNativeService::joinMeeting(const QString& webLink) {
  consoleLine(kLog + QStringLiteral("Joining meeting: ") + linkForLog(webLink));
  const bool opened = openLink(webLink);
  // The hide is queued: the shown event's id is still here for the message.
  const QString eventId = shown_ ? shown_->eventId : QString();
  hideEvent();
  // The app tells the user a link no browser took, with its address to copy.
  send(QStringLiteral("calendarMeetingJoined"), QVariantMap{{QStringLiteral("eventId"), eventId},
                                                            {QStringLiteral("webLink"), webLink},
                                                            {QStringLiteral("linkOpened"), opened}});
}

void CalendarEventNativeService::joinMeetingAndRecord(const QString& webLink, const QString& recordingType) {
  consoleLine(kLog + QStringLiteral("Joining meeting and starting %1 recording: ").arg(recordingType.toUpper()) + linkForLog(webLink));
  const bool opened = openLink(webLink);
  // Read while the panel's event is still set, as in joinMeeting; with no event shown the id is
  // empty.
  const QString eventId = shown_ ? shown_->eventId : QString();
  hideEvent();
  // Happens even when the link could not be opened. joinMeeting, by contrast, does not raise the
  // app.
  if (environment_.raiseApp) environment_.raiseApp();
  send(QStringLiteral("calendarMeetingJoinedAndRecord"),
       QVariantMap{{QStringLiteral("eventId"), eventId},
                   {QStringLiteral("webLink"), webLink},
                   {QStringLiteral("recordingType"), recordingType},
                   {QStringLiteral("linkOpened"), opened}});
}

void CalendarEventNativeService::userDismissedNotification(const QString& eventId) {
  consoleLine(kLog + QStringLiteral("User dismissed notification for event: ") + eventId);
  // One dismissal is remembered at a time: dismissing a second event overwrites the first, which
  // may then be shown again.
  settings_.setValue(QString::fromLatin1(kDismissedIdKey), eventId);
  settings_.setValue(QString::fromLatin1(kDismissTimeKey), nowSeconds());
  // eventId refers to the copy held in the panel's own callback. It stays valid for the messages
  // below only because dropPanel puts off the deletion.
  dropPanel();
  emit posted(QString::fromLatin1(CalendarEventConfig::kNotificationDismissed), {{QStringLiteral("eventId"), eventId}});
  send(QStringLiteral("calendarEventDismissed"), QVariantMap{{QStringLiteral("eventId"), eventId}});
}

void CalendarEventNativeService::openVantrel() {
  consoleLine(kLog + QStringLiteral("Opening Vantrel"));
  hideEvent();
  if (environment_.raiseApp) environment_.raiseApp();
  send(QStringLiteral("openApp"));
}

void CalendarEventNativeService::openCalendarNotificationSettings() {
  consoleLine(kLog + QStringLiteral("Opening calendar notification settings"));
  hideEvent();
  if (environment_.raiseApp) environment_.raiseApp();
  send(QStringLiteral("openCalendarNotificationSettings"));
}

// Besides answering, this forgets a dismissal once it has expired. Only the remembered event is
// tested: dismissed at 1000 and asked again at 1090, its elapsed time is 90 seconds, which is
// compared with kDismissMemorySeconds.
bool CalendarEventNativeService::dismissedRecently(const QString& eventId) {
  const QString idKey = QString::fromLatin1(kDismissedIdKey);
  const QString timeKey = QString::fromLatin1(kDismissTimeKey);
  if (settings_.string(idKey) != eventId) return false;
  // A missing time counts as 0, the start of the epoch, which makes the dismissal look long past.
  const double elapsed = nowSeconds() - settings_.number(timeKey).value_or(0);
  if (elapsed < kDismissMemorySeconds) {
    consoleLine(kLog + QStringLiteral("Event '%1' was dismissed %2s ago, skipping").arg(eventId).arg(qint64(elapsed)));
    return true;
  }
  // The id and the time go together, so neither is left to be paired with a later dismissal's
  // value.
  settings_.remove(idKey);
  settings_.remove(timeKey);
  return false;
}

}  // namespace runner
