/*
 * Keeps a tray icon and its menu in step with dictation, recording, window and meeting state, and
 * turns menu clicks into callbacks or actions of its own. The state setters store a value and,
 * once initialize() has finished, rebuild the whole menu from the members; a rebuild may also
 * fetch the next meeting, which is then cached. A click comes back as the entry's key to handle(),
 * which runs as a coroutine nobody awaits. The object may be gone when a coroutine resumes, so
 * members are touched after a wait only once a weak copy of alive_ has been checked.
 */
#include "features/desktop_integration/SystemTray.h"

#include "features/desktop_integration/TrayHostWatch.h"
#include "features/desktop_integration/TrayIconComponent.h"
#include "native/WindowControlChannel.h"
#include "services/Preferences.h"
#include "services/UrlLauncher.h"
#include "utils/Clock.h"
#include "utils/Logger.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <stdexcept>

namespace app {

namespace {

const Logger& logger() {
  static const Logger log(QStringLiteral("SystemTrayService"));
  return log;
}

QString errorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// The first `count` characters of `text`, never half of a surrogate pair.
QString cut(const QString& text, int count) {
  if (text.size() <= count) return text;
  // With the text "ab" followed by an emoji (four code units) and a count of 3, the third unit is
  // a high surrogate, so the count drops to 2 and "ab" remains.
  if (count > 0 && text.at(count - 1).isHighSurrogate()) --count;
  return text.left(count);
}

bool isMode(const QString& mode) {
  return mode == QLatin1String("fast") || mode == QLatin1String("best") || mode == QLatin1String("answer");
}

TrayMenuItem entry(const char* key, const QString& label, TrayMenuItem::Type type = TrayMenuItem::Type::normal,
                   bool checked = false, bool disabled = false) {
  TrayMenuItem item;
  item.id = TrayMenuItem::nextId();
  item.key = QString::fromLatin1(key);
  item.type = type;
  item.label = label;
  item.checked = checked;
  item.disabled = disabled;
  return item;
}

TrayMenuItem checkbox(const char* key, const QString& label, bool checked) {
  return entry(key, label, TrayMenuItem::Type::checkbox, checked);
}

// A separator has no key, so a click reported for one would match no row in handle() and end
// there.
TrayMenuItem separator() {
  TrayMenuItem item;
  item.id = TrayMenuItem::nextId();
  item.type = TrayMenuItem::Type::separator;
  item.disabled = true;
  return item;
}

// Runs an optional callback; a missing one is skipped.
void call(const std::function<void()>& callback) {
  if (callback) callback();
}

}  // namespace

// Ids start at 1 and go on rising across menu builds, so the same entry gets a new id at each
// rebuild. Code that must recognise an entry has to compare its key.
int TrayMenuItem::nextId() {
  static int next = 0;
  return ++next;
}

SystemTray::SystemTray() : SystemTray(Dependencies()) {}

SystemTray::SystemTray(Dependencies dependencies) : deps_(std::move(dependencies)) {}

SystemTray::~SystemTray() = default;

void SystemTray::setDependencies(Dependencies dependencies) {
  deps_ = std::move(dependencies);
  // The channel was built from the previous messenger. Dropping it makes the next windowControl()
  // call build one from the new messenger.
  windowControl_.reset();
}

Preferences& SystemTray::preferences() const {
  if (deps_.preferences) return *deps_.preferences;
  // Without a store from the dependencies, one own store is made at first need and kept, so that a
  // value written by one call is found by the next.
  if (!ownPreferences_) ownPreferences_ = Preferences::inMemory();
  return *ownPreferences_;
}

// Returns null as long as there is no messenger, so callers must check the result before use.
WindowControlChannel* SystemTray::windowControl() {
  if (!windowControl_ && deps_.messenger) windowControl_ = std::make_unique<WindowControlChannel>(*deps_.messenger);
  return windowControl_.get();
}

// --- set-up and teardown ---

void SystemTray::loadPreferences() {
  // Set before the reads, so that a failing store is not loaded again by each later
  // dictationMode() call. The two reads have separate try blocks: a bad mode does not cost the
  // mute setting.
  preferencesLoaded_ = true;
  try {
    const std::optional<QString> mode = preferences().getString(QString::fromLatin1(SystemTrayService::kDictationModeKey));
    // An unknown stored mode takes the same path as a failed read: "fast" for this run and a
    // warning with at most 20 characters of the value. The stored value itself is not overwritten
    // here.
    if (mode && !isMode(*mode)) throw std::runtime_error("not a dictation mode: " + mode->left(20).toStdString());
    dictationMode_ = mode.value_or(QStringLiteral("fast"));
  } catch (const std::exception& e) {
    dictationMode_ = QStringLiteral("fast");
    logger().warning(QStringLiteral("Failed to load dictation mode preference: ") + errorText(e));
  }
  try {
    soundMuted_ = preferences().getBool(QString::fromLatin1(SystemTrayService::kSoundMutedKey)).value_or(false);
  } catch (const std::exception& e) {
    soundMuted_ = false;
    logger().warning(QStringLiteral("Failed to load sound mute preference: ") + errorText(e));
  }
}

QCoro::Task<> SystemTray::initialize() {
  if (initialized_) {
    logger().warning(QStringLiteral("System tray already initialized"));
    co_return;
  }
  if (initializing_) co_return;
  // Set before the first wait, so a second call that arrives while the menu is still being built
  // returns at once instead of setting up twice.
  initializing_ = true;
  const std::weak_ptr<bool> alive = alive_;
  try {
    loadPreferences();
    // A component left from a failed attempt or from an earlier destroy() is used again; a new one
    // is made only when there is none.
    if (!component_) {
      component_ = deps_.makeComponent ? deps_.makeComponent() : TrayIconComponent::createIfAvailable();
    }
    if (!component_) {
      // The retry started by the host watch can end here again. The flag keeps this line to one
      // entry in the log for the life of the object.
      if (!noTrayLogged_) {
        logger().info(QStringLiteral("No system tray on this desktop (no status-notifier watcher, no XEmbed tray); "
                                     "running without a tray icon"));
      }
      noTrayLogged_ = true;
      initializing_ = false;
      watchForTrayHost();
      co_return;
    }
    // The watch may be in its own signal: it goes on a later turn.
    if (trayHostWatch_) trayHostWatch_.release()->deleteLater();
    component_->onButton = [this](TrayComponent::ButtonEvent event) { onTrayButton(event); };
    component_->onItemClick = [this](const TrayMenuItem& item) { onTrayMenuItemClick(item); };
    updateIcon();
    auto build = rebuildMenu();
    // This also waits for the first meeting request if one is due. Flags pushed meanwhile are only
    // stored, as initialized_ is still false, and show in the menu that is set after the answer.
    co_await build;
    if (alive.expired()) co_return;
    initialized_ = true;
    logger().info(QStringLiteral("System tray initialized successfully"));
  } catch (const std::exception& e) {
    if (alive.expired()) co_return;
    logger().severe(QStringLiteral("Failed to initialize system tray: "), errorText(e));
  }
  initializing_ = false;
}

void SystemTray::watchForTrayHost() {
  // A retry that finds no tray comes back here and keeps the existing watch, so a further signal
  // from it can start another try.
  if (trayHostWatch_) return;
  const auto onHost = [this, alive = std::weak_ptr<bool>(alive_)] {
    // The weak pointer must be tested first, as the other conditions read members. They drop a
    // signal that comes when a component exists or a set-up is under way.
    if (alive.expired() || component_ || initializing_ || initialized_) return;
    logger().info(QStringLiteral("A tray host appeared on the session bus: adding the tray icon"));
    auto retry = initialize();  // not awaited
  };
  trayHostWatch_ = deps_.watchForTrayHost ? deps_.watchForTrayHost(onHost) : std::make_unique<TrayHostWatch>(onHost);
}

void SystemTray::destroy() {
  // Comes before the initialized_ check because a watch exists just when set-up found no tray;
  // behind that check it would be left running.
  if (trayHostWatch_) trayHostWatch_.release()->deleteLater();
  if (!initialized_) return;
  initialized_ = false;
  try {
    // The handlers capture this, so they are detached before the component is taken down and no
    // late click can reach the object through them.
    component_->onButton = {};
    component_->onItemClick = {};
    component_->destroy();
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Failed to destroy system tray: "), errorText(e));
  }
}

// --- pushed states ---

QString SystemTray::iconResource() const {
  return (dictationActive_ || screenRecordingActive_ || audioRecordingActive_) ? kBusyIcon : kIdleIcon;
}

void SystemTray::updateIcon() {
  // A failed icon change is logged and goes no further, so the menu rebuild that follows in the
  // callers still takes place.
  try {
    component_->setIcon(iconResource());
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Failed to update system tray icon: "), errorText(e));
  }
}

QCoro::Task<> SystemTray::setPushedFlag(bool& flag, bool active) {
  // An unchanged value ends here, so repeated reports of one state cost no rebuild and no meeting
  // request.
  if (flag == active) co_return;
  // The reference names a member and is used only before the first wait. The value is stored even
  // without a tray, so that a later initialize() starts from it.
  flag = active;
  if (!initialized_) co_return;
  updateIcon();
  auto build = rebuildMenu();
  co_await build;
}

QCoro::Task<> SystemTray::setDictationMode(bool active) { return setPushedFlag(dictationActive_, active); }

QCoro::Task<> SystemTray::setScreenRecordingMode(bool active) { return setPushedFlag(screenRecordingActive_, active); }

QCoro::Task<> SystemTray::setAudioRecordingMode(bool active) { return setPushedFlag(audioRecordingActive_, active); }

void SystemTray::updateWindowVisibility(bool visible) {
  if (windowVisible_ == visible) return;
  windowVisible_ = visible;
  if (!initialized_) return;
  // The object is passed as a parameter because parameters are copied into the coroutine's frame.
  // A capture would live in the temporary lambda, which is destroyed at the end of this statement,
  // while the coroutine may still be waiting for meetings.
  [](SystemTray* self) -> QCoro::Task<> {
    try {
      auto build = self->rebuildMenu();
      co_await build;
    } catch (const std::exception& e) {
      logger().warning(QStringLiteral("Failed to update system tray menu: "), errorText(e));
    }
  }(this);
}

QCoro::Task<> SystemTray::refreshContextMenu() {
  if (!initialized_) co_return;
  auto build = rebuildMenu();
  co_await build;
}

QCoro::Task<> SystemTray::syncNotificationStates() {
  const std::weak_ptr<bool> alive = alive_;
  try {
    // A missing getter leaves its value as it was; it does not switch the entry off.
    if (callbacks_.getMeetingDetectionEnabled) meetingDetectionOn_ = callbacks_.getMeetingDetectionEnabled();
    if (callbacks_.getCalendarNotificationsEnabled) calendarRemindersOn_ = callbacks_.getCalendarNotificationsEnabled();
    logger().info(QStringLiteral("Notification states synced: meeting=%1, calendar=%2")
                      .arg(meetingDetectionOn_ ? "true" : "false", calendarRemindersOn_ ? "true" : "false"));
    if (initialized_) {
      auto build = rebuildMenu();
      co_await build;
    }
  } catch (const std::exception& e) {
    if (alive.expired()) co_return;
    logger().warning(QStringLiteral("Failed to sync notification states: "), errorText(e));
  }
}

QString SystemTray::dictationMode() {
  // The mode may be asked for before initialize() has run, or on a desktop without a tray, so the
  // stored value is loaded on demand.
  if (!preferencesLoaded_) loadPreferences();
  return dictationMode_;
}

bool SystemTray::soundMuted() {
  if (!preferencesLoaded_) loadPreferences();
  // Read at each call: the beeps follow the stored choice, whoever wrote it.
  try {
    soundMuted_ = preferences().getBool(QString::fromLatin1(SystemTrayService::kSoundMutedKey)).value_or(false);
  } catch (const std::exception& e) {
    // A failed read keeps the last known value, unlike loadPreferences(), which falls back to
    // unmuted.
    logger().warning(QStringLiteral("Failed to read sound mute preference: ") + errorText(e));
  }
  return soundMuted_;
}

// --- the menu ---

QString SystemTray::pasteLabel(const QString& text) {
  // The dots come on top of the limit: with a limit of 10, a text of 12 characters shows 10 and
  // the dots, while one of exactly 10 stays whole.
  const QString shown = text.size() > kPasteLabelChars ? cut(text, kPasteLabelChars) + QStringLiteral("...") : text;
  return QStringLiteral("Paste Last: ") + shown;
}

QString SystemTray::meetingLabel(const MeetingEvent& meeting, const QDateTime& now) {
  const QDateTime start = meeting.startDateTime.toLocalTime();
  const QDate today = now.toLocalTime().date();
  const QDate tomorrow = now.addSecs(24 * 3600).toLocalTime().date();
  const QLocale locale;
  QString day;
  if (start.date() == today) {
    day = QStringLiteral("Today");
  } else if (start.date() == tomorrow) {
    day = QStringLiteral("Tomorrow");
  } else {
    day = locale.toString(start.date(), QStringLiteral("MMM d"));
  }
  // A meeting named "Review" that starts today at 09:30 local time gives "Today 09:30 - Review".
  const QString label = day + QLatin1Char(' ') + locale.toString(start.time(), QStringLiteral("HH:mm")) +
                        QStringLiteral(" - ") + meeting.name;
  if (label.size() <= kMeetingLabelChars) return label;
  // Three characters are given up for the dots, so the finished label never exceeds the limit. It
  // can be one shorter when the cut would split a surrogate pair.
  return cut(label, kMeetingLabelChars - 3) + QStringLiteral("...");
}

// Picks the earliest start strictly after now, whatever the order of the list. At 10:00, starts of
// 09:30, 11:00, 10:00 and 10:30 give 10:30; the meeting starting right now is passed over. Of two
// equal starts the first in the list wins, and an empty list gives no value.
std::optional<MeetingEvent> SystemTray::nextOf(const QList<MeetingEvent>& events, const QDateTime& now) {
  std::optional<MeetingEvent> next;
  for (const MeetingEvent& event : events) {
    if (event.startDateTime <= now) continue;
    if (!next || event.startDateTime < next->startDateTime) next = event;
  }
  return next;
}

// Builds the whole menu from the members and callbacks without waiting for anything, so it can be
// called at any moment of a fetch. The keys given here must match the table in handle(); the label
// entries that are disabled have no row there.
TrayMenu SystemTray::buildMenuItems() const {
  using Type = TrayMenuItem::Type;
  TrayMenu items;
  items << entry("dictation_toggle", dictationActive_ ? QStringLiteral("Stop Dictation") : QStringLiteral("New Dictation"));
  if (callbacks_.getHasLastDictation && callbacks_.getHasLastDictation()) {
    const QString text = callbacks_.getLastDictationText ? callbacks_.getLastDictationText() : QString();
    items << entry("paste_last", pasteLabel(text));
  }
  items << entry("dictation_history", QStringLiteral("Dictation History"))
        << entry("add_new_word", QStringLiteral("Add New Word"))
        << entry("hotkey_settings", QStringLiteral("Hotkey Settings"))
        << entry("output_language", QStringLiteral("Output Language")) << separator() << separator()
        << entry("dictation_mode_label", QStringLiteral("Dictation Mode:"), Type::normal, false, true)
        << checkbox("mode_fast", QStringLiteral("Fast Mode"), dictationMode_ == QLatin1String("fast"))
        << checkbox("mode_best", QStringLiteral("Best Mode"), dictationMode_ == QLatin1String("best"))
        << checkbox("mode_answer", QStringLiteral("Answer Mode"), dictationMode_ == QLatin1String("answer"))
        << separator() << checkbox("toggle_sound", QStringLiteral("Mute Beeping Indicators"), soundMuted_)
        << separator();
  // One stop entry stands for both kinds of recording, and both start entries disappear while
  // either is running.
  if (screenRecordingActive_ || audioRecordingActive_) {
    items << entry("stop_recording", QStringLiteral("Stop Recording"));
  } else {
    items << entry("screen_recording", QStringLiteral("New Screen Recording"))
          << entry("audio_recording", QStringLiteral("New Audio Recording"));
  }
  items << separator();
  // The error is looked at first, so a failed fetch is not mistaken for an empty calendar.
  if (meetingsError_) {
    items << entry("meeting_error", QStringLiteral("Meeting Error - Tap to retry"));
  } else if (!nextMeeting_) {
    items << entry("no_meetings", QStringLiteral("No upcoming meetings"), Type::normal, false, true);
  } else {
    // The day word is worked out at build time and stays as it is until the next rebuild.
    items << entry("next_meeting", meetingLabel(*nextMeeting_, Clock::current().now()));
  }
  // Without a flag lookup both switches stay hidden, and the separator before them is added only
  // if at least one is shown.
  const auto flag = [this](FeatureFlagKey key) { return deps_.featureFlag && deps_.featureFlag(key); };
  const bool detection = flag(FeatureFlagKey::featureMeetingDetection);
  const bool reminders = flag(FeatureFlagKey::featureCalendarEventNotifications);
  if (detection || reminders) items << separator();
  if (detection) items << checkbox("meeting_detection", QStringLiteral("Auto-Detect Meetings"), meetingDetectionOn_);
  if (reminders) {
    items << checkbox("calendar_notifications", QStringLiteral("Calendar Event Reminders"), calendarRemindersOn_);
  }
  items << separator()
        << entry("toggle_window", windowVisible_ ? QStringLiteral("Hide Main Window") : QStringLiteral("Show Main Window"))
        << entry("settings", QStringLiteral("Settings")) << separator() << entry("quit", QStringLiteral("Quit Vantrel"));
  return items;
}

QCoro::Task<> SystemTray::rebuildMenu() {
  if (!component_) co_return;
  if (meetingsFetchDue() && !fetchInFlight_) {
    // The service may be slow: the menu shows the new state at once and the
    // meeting entry when the answer is in.
    component_->setMenu(buildMenuItems());
    const std::weak_ptr<bool> alive = alive_;
    auto fetch = fetchMeetings();
    co_await fetch;
    // The component is checked again because the wait gave other code a turn.
    if (alive.expired() || !component_) co_return;
  }
  // During another build's fetch: what is cached; that build sets the menu
  // again when its answer is in.
  component_->setMenu(buildMenuItems());
}

// --- the next meeting ---

bool SystemTray::meetingsFetchDue() const {
  // An error counts as due at any age, so the next rebuild asks again. Otherwise age decides: with
  // a lifetime of 300, an answer 299 seconds old is kept and one of 300 is fetched anew. The
  // constant's count is compared with seconds, so it must be expressed in seconds.
  return !lastMeetingsFetch_ || meetingsError_ ||
         lastMeetingsFetch_->secsTo(Clock::current().now()) >= qint64(kMeetingsCacheLifetime.count());
}

QCoro::Task<> SystemTray::fetchMeetingsIfDue() {
  if (!meetingsFetchDue() || fetchInFlight_) co_return;
  auto fetch = fetchMeetings();
  co_await fetch;
}

QCoro::Task<> SystemTray::fetchMeetings() {
  const std::weak_ptr<bool> alive = alive_;
  // Remembers which cache this request belongs to. If clearMeetingsCache() raises the number
  // during the wait, the result is dropped, whether it is an answer or a failure.
  const quint64 generation = meetingsGeneration_;
  // Each exit below that still has the object must clear this flag again. An exit that forgot it
  // would block further fetches, as both callers skip theirs while it is set.
  fetchInFlight_ = true;
  std::optional<QString> failure;
  try {
    bool signedIn = false;
    if (deps_.isSignedIn) {
      auto check = deps_.isSignedIn();
      signedIn = co_await check;
    }
    if (alive.expired()) co_return;
    if (!signedIn) {
      // Signed out shows as no upcoming meetings, not as an error. The fetch time is not stamped,
      // so a check that was due by age or for lack of an earlier fetch stays due, and a later
      // rebuild can notice a sign-in.
      nextMeeting_.reset();
      meetingsError_.reset();
      fetchInFlight_ = false;
      co_return;
    }
    logger().info(QStringLiteral("Fetching next meeting..."));
    // A signed-in user without a meeting service takes the failure path, and the menu shows its
    // retry entry.
    if (!deps_.fetchMeetings) throw std::runtime_error("no meeting service");
    auto request = deps_.fetchMeetings();
    const MeetingEventsResponse response = co_await request;
    if (alive.expired()) co_return;
    fetchInFlight_ = false;
    // The cache was cleared while the request ran: its answer may be stale.
    if (generation != meetingsGeneration_) co_return;
    // One reading of the clock serves both the choice of the meeting and the age of the cache.
    const QDateTime now = Clock::current().now();
    nextMeeting_ = nextOf(response.events, now);
    lastMeetingsFetch_ = now;
    meetingsError_.reset();
    if (nextMeeting_) {
      logger().info(QStringLiteral("Next meeting found: %1 at %2")
                        .arg(nextMeeting_->name, nextMeeting_->startDateTime.toString(Qt::ISODate)));
    } else {
      logger().info(QStringLiteral("No upcoming meetings found"));
    }
    co_return;
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  if (alive.expired()) co_return;
  fetchInFlight_ = false;
  if (generation != meetingsGeneration_) co_return;
  logger().warning(QStringLiteral("Failed to fetch meetings: "), failure);
  // The menu only looks at whether an error is present and has its own wording for it; the actual
  // reason goes to the log line above.
  meetingsError_ = QStringLiteral("Failed to load meetings");
  nextMeeting_.reset();
  lastMeetingsFetch_ = Clock::current().now();
}

void SystemTray::clearMeetingsCache() {
  // Emptying the fields alone would not be enough, because a request still running would fill them
  // again with its answer. The menu on display is not touched; it changes at the next rebuild.
  ++meetingsGeneration_;
  nextMeeting_.reset();
  lastMeetingsFetch_.reset();
  meetingsError_.reset();
  logger().info(QStringLiteral("Meetings cache cleared"));
}

// --- events and entries ---

void SystemTray::onTrayButton(TrayComponent::ButtonEvent event) {
  // Either button opens the menu, on the press; other events, such as a release, are ignored.
  if (event != TrayComponent::ButtonEvent::primaryDown && event != TrayComponent::ButtonEvent::secondaryDown) return;
  try {
    if (component_) component_->popUpContextMenu();
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Failed to show tray menu: "), errorText(e));
  }
}

void SystemTray::onTrayMenuItemClick(const TrayMenuItem& item) {
  auto running = handle(item.key);  // runs on its own; every handler logs its own failure
}

// The key is taken by value because the clicked item belongs to the caller and may be gone when
// the coroutine resumes after a wait.
QCoro::Task<> SystemTray::handle(QString key) {
  struct Row {
    const char* key;
    const char* failure;
  };
  // A new menu entry needs a row here as well as a branch below; a key without a row ends
  // silently. The table is static, so the row found stays valid across the waits.
  static const Row rows[] = {
      {"dictation_toggle", "Failed to toggle dictation: "},
      {"paste_last", "Failed to paste last dictation: "},
      {"dictation_history", "Failed to open dictation history: "},
      {"add_new_word", "Failed to open custom vocabulary settings: "},
      {"hotkey_settings", "Failed to open hotkey settings: "},
      {"output_language", "Failed to show output language: "},
      {"mode_fast", "Failed to change dictation mode: "},
      {"mode_best", "Failed to change dictation mode: "},
      {"mode_answer", "Failed to change dictation mode: "},
      {"toggle_sound", "Failed to toggle sound: "},
      {"stop_recording", "Failed to stop active recording: "},
      {"screen_recording", "Failed to toggle screen recording: "},
      {"audio_recording", "Failed to toggle audio recording: "},
      {"meeting_error", "Failed to handle meeting error: "},
      {"next_meeting", "Failed to handle next meeting: "},
      {"meeting_detection", "Failed to toggle meeting detection: "},
      {"calendar_notifications", "Failed to toggle calendar notifications: "},
      {"toggle_window", "Failed to toggle window: "},
      {"settings", "Failed to show settings: "},
      {"quit", "Failed to quit application: "},
  };
  const Row* row = std::find_if(std::begin(rows), std::end(rows), [&key](const Row& r) { return key == QLatin1String(r.key); });
  if (row == std::end(rows)) co_return;
  const std::weak_ptr<bool> alive = alive_;
  std::optional<QString> failure;
  try {
    const auto is = [&key](const char* name) { return key == QLatin1String(name); };
    if (is("dictation_toggle")) {
      call(dictationActive_ ? callbacks_.onStopDictation : callbacks_.onStartDictation);
    } else if (is("paste_last")) {
      call(callbacks_.onPasteLastDictation);
    } else if (is("dictation_history")) {
      call(callbacks_.onShowDictationHistory);
    } else if (is("add_new_word")) {
      call(callbacks_.onShowCustomVocabulary);
    } else if (is("hotkey_settings")) {
      WindowControlChannel* channel = windowControl();
      if (!channel) throw std::runtime_error("no window-control channel");
      auto open = channel->showHotkeySettings();
      const NativeAck ack = co_await open;
      // A refusal reported by the native side is logged with the same row text as a thrown
      // exception.
      if (!ack.isSuccess()) failure = ack.failureText();
    } else if (is("output_language")) {
      call(callbacks_.onShowOutputLanguage);
    } else if (key.startsWith(QLatin1String("mode_"))) {
      // Drops the five characters of the prefix: "mode_best" becomes "best", the same spelling
      // that is stored and tested by isMode().
      auto pick = pickMode(key.mid(5));
      co_await pick;
    } else if (is("toggle_sound")) {
      auto flip = toggleSound();
      co_await flip;
    } else if (is("stop_recording")) {
      stopActiveRecording();
    } else if (is("screen_recording") || is("audio_recording")) {
      toggleRecording(is("screen_recording"));
    } else if (is("meeting_error")) {
      auto retry = retryMeetings();
      co_await retry;
    } else if (is("next_meeting")) {
      openNextMeeting();
    } else if (is("meeting_detection") || is("calendar_notifications")) {
      auto flip = toggleSwitch(is("meeting_detection"));
      co_await flip;
    } else if (is("toggle_window")) {
      auto toggle = toggleWindow();
      co_await toggle;
    } else if (is("settings")) {
      call(callbacks_.onShowSettings);
    } else if (is("quit")) {
      auto quitting = quit();
      co_await quitting;
    }
  } catch (const std::exception& e) {
    failure = errorText(e);
  }
  // Failures of every branch meet here. Once the object is gone they are no longer logged.
  if (failure && !alive.expired()) logger().severe(QString::fromLatin1(row->failure), failure);
}

QCoro::Task<> SystemTray::pickMode(QString mode) {
  // Picking the current mode again writes nothing and rebuilds nothing.
  if (mode == dictationMode_ || !isMode(mode)) co_return;
  dictationMode_ = mode;
  logger().info(QStringLiteral("Dictation mode changed to: ") + mode);
  try {
    if (!preferences().setString(QString::fromLatin1(SystemTrayService::kDictationModeKey), mode)) {
      throw std::runtime_error("the preferences store refused the write");
    }
  } catch (const std::exception& e) {
    // A failed write is only logged: the new mode stays in the member, and the menu below is built
    // with it.
    logger().warning(QStringLiteral("Failed to save dictation mode preference: "), errorText(e));
  }
  auto build = rebuildMenu();
  co_await build;
}

QCoro::Task<> SystemTray::toggleSound() {
  soundMuted_ = !soundMuted_;
  try {
    if (!preferences().setBool(QString::fromLatin1(SystemTrayService::kSoundMutedKey), soundMuted_)) {
      throw std::runtime_error("the preferences store refused the write");
    }
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Failed to save sound mute preference: "), errorText(e));
  }
  auto build = rebuildMenu();
  co_await build;
}

void SystemTray::stopActiveRecording() {
  // The two checks are independent, so both recordings are asked to stop if both flags are set.
  if (screenRecordingActive_) call(callbacks_.onStopScreenRecording);
  if (audioRecordingActive_) call(callbacks_.onStopAudioRecording);
}

void SystemTray::toggleRecording(bool screen) {
  const bool own = screen ? screenRecordingActive_ : audioRecordingActive_;
  const bool other = screen ? audioRecordingActive_ : screenRecordingActive_;
  // Its own running recording is checked first, so a click can stop it whatever the other one
  // does. A start is requested only when neither is running.
  if (own) {
    call(screen ? callbacks_.onStopScreenRecording : callbacks_.onStopAudioRecording);
  } else if (other) {
    logger().warning(screen ? QStringLiteral("Cannot start screen recording - audio recording is already active")
                            : QStringLiteral("Cannot start audio recording - screen recording is already active"));
  } else {
    call(screen ? callbacks_.onStartScreenRecording : callbacks_.onStartAudioRecording);
  }
}

QCoro::Task<> SystemTray::retryMeetings() {
  logger().info(QStringLiteral("Retrying meeting fetch after error..."));
  // Clearing the time and the error makes the fetch due whatever its age. The menu is rebuilt
  // after the wait, from whatever that fetch has stored.
  lastMeetingsFetch_.reset();
  meetingsError_.reset();
  const std::weak_ptr<bool> alive = alive_;
  auto fetch = fetchMeetingsIfDue();
  co_await fetch;
  if (alive.expired()) co_return;
  auto build = rebuildMenu();
  co_await build;
}

void SystemTray::openNextMeeting() {
  // The cache can be cleared while an older menu is still on display, so a click may arrive when
  // there is no meeting any more.
  if (!nextMeeting_) return;
  logger().info(QStringLiteral("Launching next meeting: ") + nextMeeting_->name);
  // Invitations come from anyone: only a link the calendar reminders would
  // offer is opened. The link stays out of the log (it may hold a passcode).
  if (!isJoinableLink(nextMeeting_->webLink)) {
    logger().warning(QStringLiteral("Cannot launch meeting URL: not an https link with a host"));
    return;
  }
  // Strict parsing rejects a malformed link instead of repairing it into a different one.
  const QUrl url(nextMeeting_->webLink, QUrl::StrictMode);
  const bool opened = deps_.openUrl ? deps_.openUrl(url) : UrlLauncher::system().openUrl(url);
  if (opened) {
    logger().info(QStringLiteral("Launched meeting on ") + url.host());
  } else {
    logger().warning(QStringLiteral("Cannot launch meeting URL on ") + url.host());
  }
}

QCoro::Task<> SystemTray::toggleSwitch(bool meetingDetection) {
  bool& mirror = meetingDetection ? meetingDetectionOn_ : calendarRemindersOn_;
  mirror = !mirror;
  // Copied because the member may be changed by syncNotificationStates() during the wait; the log
  // line and the callback use the value this click chose.
  const bool value = mirror;
  logger().info((meetingDetection ? QStringLiteral("Meeting detection ") : QStringLiteral("Calendar notifications ")) +
                (value ? QStringLiteral("enabled") : QStringLiteral("disabled")));
  const auto& changed = meetingDetection ? callbacks_.onMeetingDetectionChanged : callbacks_.onCalendarNotificationsChanged;
  const std::weak_ptr<bool> alive = alive_;
  if (changed) {
    auto change = changed(value);
    co_await change;
    if (alive.expired()) co_return;
  }
  auto build = rebuildMenu();
  co_await build;
}

QCoro::Task<> SystemTray::toggleWindow() {
  // The direction is fixed before the wait. windowVisible_ may be changed by
  // updateWindowVisibility() in the meantime, and the request, the log and the final value must
  // all refer to the same action.
  const bool hide = windowVisible_;
  WindowControlChannel* channel = windowControl();
  const std::weak_ptr<bool> alive = alive_;
  NativeAck ack;
  if (channel) {
    auto request = hide ? channel->hideWindow() : channel->showWindow();
    ack = co_await request;
    if (alive.expired()) co_return;
  }
  // The missing channel is tested first, as the default-made acknowledgement says nothing in that
  // case. On failure the stored visibility stays, so the entry keeps offering the same action.
  if (!channel || !ack.isSuccess()) {
    const QString why = channel ? ack.failureText() : QStringLiteral("no window-control channel");
    logger().warning(hide ? QStringLiteral("Failed to hide window: ") : QStringLiteral("Failed to show window: "), why);
    co_return;
  }
  windowVisible_ = !hide;
  auto build = rebuildMenu();
  co_await build;
  // Uses only a local and the process-wide logger, so it needs no check of the object after the
  // rebuild.
  logger().info(hide ? QStringLiteral("Window hidden") : QStringLiteral("Window shown"));
}

// --- quit ---

QCoro::Task<> SystemTray::stopRecordingsBeforeQuit() {
  // A dictation ends as its stop ends it: its words are saved and copied.
  const auto dictating = [this] { return callbacks_.isDictationRunning && callbacks_.isDictationRunning(); };
  // With nothing running the wait is skipped altogether. Dictation is asked through its callback
  // here, not read from dictationActive_.
  if (!screenRecordingActive_ && !audioRecordingActive_ && !dictating()) co_return;
  // Ending the process under a running recording leaves its file without an
  // index and its upload mid-part: stop it the normal way first.
  logger().info(QStringLiteral("Stopping the running recording before quitting"));
  stopActiveRecording();
  if (dictating()) call(callbacks_.onStopDictation);
  const std::weak_ptr<bool> alive = alive_;
  Clock& clock = Clock::current();
  const QDateTime deadline = clock.now().addMSecs(deps_.quitStopDeadline.count());
  // The stop callbacks only ask for the end, so the state is polled every 100 ms until all three
  // are over or the time is up. A limit of 2500 ms allows about 25 pauses and is logged as 2.5 s;
  // a limit of zero goes straight to the warning.
  while ((screenRecordingActive_ || audioRecordingActive_ || dictating()) && clock.now() < deadline) {
    auto pause = clock.sleep(std::chrono::milliseconds(100));
    co_await pause;
    if (alive.expired()) co_return;
  }
  if (screenRecordingActive_ || audioRecordingActive_ || dictating()) {
    logger().warning(QStringLiteral("The recording did not stop within %1 s; quitting anyway")
                         .arg(deps_.quitStopDeadline.count() / 1000.0));
  }
}

QCoro::Task<> SystemTray::quit() {
  // Stopping the recordings can take a while with the menu still in place; a second click on the
  // entry during that time does nothing.
  if (quitting_) co_return;
  quitting_ = true;
  logger().info(QStringLiteral("Quitting application via system tray"));
  const std::weak_ptr<bool> alive = alive_;
  auto stopping = stopRecordingsBeforeQuit();
  co_await stopping;
  if (alive.expired()) co_return;
  // The icon is taken down only after the wait, since the recording flags still update it until
  // then, and before the exit, while the event loop is still running.
  destroy();
  try {
    if (deps_.exit) {
      deps_.exit(0);
    } else {
      // This only tells the event loop to end and then returns, so the code after it still runs.
      QCoreApplication::exit(0);
    }
  } catch (const std::exception& e) {
    quitting_ = false;
    logger().severe(QStringLiteral("Failed to quit application: "), errorText(e));
  }
}

}  // namespace app
