/*
 * Decides when to offer recording of a meeting and carries the user's answer to the app. Three
 * sources lead to evaluateMeetingDetection: the microphone turning on, a change of input device,
 * and a poll every 3 s; it weighs microphone, frontmost application and window titles and hands a
 * candidate to offer, which checks the dismissal and the disabled list before showing the panel.
 * currentlyDetectedApp_ names the application that the panel's answers refer to, and
 * dismissedForApp_, also kept in the settings, stops a second offer for the same session. The
 * panel is dropped by a queued call.
 */
#include "runner/meetings/MeetingDetectionService.h"

#include "runner/meetings/MeetingDetectionConfig.h"
#include "runner/meetings/MeetingDetectionHUD.h"
#include "runner/support/RunnerLog.h"
#include "runner/support/RunnerSettings.h"

#include "platform/windows/ApplicationEnvironment.h"
#include "timing/Clock.h"

#include <QVariantMap>

namespace runner {
namespace {

using namespace std::chrono_literals;

constexpr auto kEnabledKey = "meetingDetectionEnabled";
constexpr auto kDisabledAppsKey = "meetingDetectionDisabledApps";
constexpr auto kDismissedAppKey = "meetingDetectionDismissedApp";
constexpr auto kDismissTimeKey = "meetingDetectionDismissTime";
constexpr double kDismissRestoreLimitSeconds = 900;
constexpr auto kStartupCheckDelay = 500ms;
constexpr auto kPollInterval = 3000ms;

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QDateTime now() { return timing::Clock::current().now(); }
double secondsSince1970(const QDateTime& time) { return double(time.toMSecsSinceEpoch()) / 1000.0; }

}  // namespace

MeetingDetectionService::MeetingDetectionService(RunnerSettings& settings,
                                                 platform::audio_devices::AudioDeviceBackend& audioDevices,
                                                 platform::windows::ApplicationEnvironment& applications)
    : settings_(settings),
      applications_(applications),
      audioMonitor_(audioDevices),
      self_(std::make_shared<MeetingDetectionService*>(this)) {
  // Replaceable by the owner before the first prompt; the default builds the real panel. Captures
  // the settings by reference, so they must outlive the service.
  makePanel = [&settings] { return std::make_unique<MeetingDetectionHUD>(settings); };
  loadPreferences();
}

// Runs before the members go: monitoring stops, then *self_ is cleared for callbacks that still
// hold it. The hide queued by stopMonitoring is discarded with this object, so a panel still up
// goes away with its member.
MeetingDetectionService::~MeetingDetectionService() {
  stopMonitoring();
  *self_ = nullptr;
}

void MeetingDetectionService::loadPreferences() {
  isEnabled = settings_.boolean(QString::fromLatin1(kEnabledKey)).value_or(true);
  const auto app = settings_.string(QString::fromLatin1(kDismissedAppKey));
  if (!app) return;
  const double dismissedAt = settings_.number(QString::fromLatin1(kDismissTimeKey)).value_or(0);
  // A missing time counts as 0, and a dismissal of unknown age is not restored.
  if (dismissedAt <= 0) {
    consoleLine(QStringLiteral("🎯 MeetingDetectionService: No dismiss timestamp for '%1', clearing").arg(*app));
    clearDismissal();
    return;
  }
  // A dismissal 600 s old is restored, one of 901 s is not. If the clock was set back the age is
  // negative and the dismissal is kept.
  const double elapsed = secondsSince1970(now()) - dismissedAt;
  if (elapsed > kDismissRestoreLimitSeconds) {
    consoleLine(QStringLiteral("🎯 MeetingDetectionService: Dismiss for '%1' expired (%2s ago), clearing")
                    .arg(*app)
                    .arg(qint64(elapsed)));
    clearDismissal();
    return;
  }
  dismissedForApp_ = app;
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Restored dismissed app: %1 (dismissed %2s ago)")
                  .arg(*app)
                  .arg(qint64(elapsed)));
}

// Keeps the dismissal in memory and in the settings. With no application the stored name is
// removed while the time is still written; loadPreferences goes by the name, so nothing is
// restored then.
void MeetingDetectionService::recordDismissal(const std::optional<QString>& appName) {
  dismissedForApp_ = appName;
  if (appName) {
    settings_.setValue(QString::fromLatin1(kDismissedAppKey), *appName);
  } else {
    settings_.remove(QString::fromLatin1(kDismissedAppKey));
  }
  settings_.setValue(QString::fromLatin1(kDismissTimeKey), secondsSince1970(now()));
}

// Both copies must go together, or the next start would bring the dismissal back.
void MeetingDetectionService::clearDismissal() {
  dismissedForApp_.reset();
  settings_.remove(QString::fromLatin1(kDismissedAppKey));
  settings_.remove(QString::fromLatin1(kDismissTimeKey));
}

void MeetingDetectionService::startMonitoring() {
  if (isMonitoring) {
    consoleLine(QStringLiteral("🎯 MeetingDetectionService: Already monitoring"));
    return;
  }
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Starting monitoring..."));
  isMonitoring = true;
  const std::weak_ptr<MeetingDetectionService*> weak = self_;
  // The callbacks are in place before the monitor starts, so its first report is not missed.
  audioMonitor_.onMicrophoneStateChanged = [weak](bool inUse) {
    if (const auto self = weak.lock(); self && *self) (*self)->handleMicrophoneStateChange(inUse);
  };
  audioMonitor_.onInputDeviceChanged = [weak](std::optional<QString> name) {
    if (const auto self = weak.lock(); self && *self) (*self)->handleInputDeviceChange(name);
  };
  audioMonitor_.startMonitoring();
  // A restored dismissal was meant for a call going on before the restart. If the microphone is
  // idle half a second after the start, that call is taken to be over and the next one may be
  // offered.
  startupCheck_ = timing::Clock::current().singleShot(kStartupCheckDelay, [weak] {
    const auto self = weak.lock();
    if (!self || !*self) return;
    MeetingDetectionService& service = **self;
    if (service.dismissedForApp_ && !service.audioMonitor_.isMicrophoneInUse()) {
      consoleLine(QStringLiteral("🎯 MeetingDetectionService: Mic inactive on startup, clearing dismiss for '%1'")
                      .arg(*service.dismissedForApp_));
      service.clearDismissal();
    }
  });
  appDetectionTimer_ = timing::Clock::current().repeating(kPollInterval, [weak] {
    if (const auto self = weak.lock(); self && *self) (*self)->checkForMeetingApps();
  });
  checkForMeetingApps();
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Monitoring started successfully"));
}

// The dismissal stays, in memory and in the settings, and no end of meeting is reported to the
// app.
void MeetingDetectionService::stopMonitoring() {
  if (!isMonitoring) return;
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Stopping monitoring..."));
  isMonitoring = false;
  audioMonitor_.stopMonitoring();
  appDetectionTimer_.cancel();
  debounceTimer_.cancel();
  currentlyDetectedApp_.reset();
  frontmostMeetingAppStartTime_.reset();
  lastFrontmostMeetingApp_.reset();
  hideHUD();
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Monitoring stopped"));
}

namespace {

using platform::windows::RunningApplication;

constexpr auto kDebounce = 3000ms;
constexpr auto kDeviceChangeDelay = 2000ms;
// Microphone silence that separates two sessions: after more than 30 s a new activation lifts the
// dismissal; after more than 180 s the poll lifts it without waiting for one.
constexpr double kReactivationGapSeconds = 30;
constexpr double kIdleResetSeconds = 180;
constexpr double kFrontmostDurationSeconds = 10;

bool isBrowser(const std::optional<RunningApplication>& app) {
  return app && !app->identifier.isEmpty() && MeetingDetectionConfig::browserApps().contains(app->identifier);
}

std::optional<QString> meetingAppName(const std::optional<RunningApplication>& app) {
  if (!app || app->identifier.isEmpty()) return std::nullopt;
  return MeetingDetectionConfig::getAppDisplayName(app->identifier);
}

// The system's name for the browser becomes the candidate, so dismissing or turning off applies to
// the whole browser, not to one meeting service.
QString browserName(const RunningApplication& app) {
  return app.name.isEmpty() ? QStringLiteral("Browser") : app.name;
}

}  // namespace

double MeetingDetectionService::secondsSince(const QDateTime& since) {
  return double(since.msecsTo(now())) / 1000.0;
}

// Matches in two ways because appName may be either kind of name: "Zoom" is found through the id
// "us.zoom.xos", a browser through the name the system reports, as it has no entry among the
// meeting applications.
bool MeetingDetectionService::isAppStillRunning(const QString& appName,
                                                const std::vector<RunningApplication>& running) const {
  for (const RunningApplication& app : running) {
    if (app.identifier.isEmpty()) continue;
    const auto known = MeetingDetectionConfig::getAppDisplayName(app.identifier);
    if ((known && *known == appName) || app.name == appName) return true;
  }
  return false;
}

std::optional<QString> MeetingDetectionService::detectRunningMeetingApp(
    const std::vector<RunningApplication>& running) const {
  for (const RunningApplication& app : running) {
    if (const auto name = meetingAppName(app)) return name;
  }
  return std::nullopt;
}

// Names the service for a title already known to look like a meeting. The first row that matches
// wins, so "Zoom link - Google Meet" gives "Google Meet", and "Weekly meeting" matches no row and
// gives "Web Meeting". The patterns must be in lower case, since the title alone is lowered.
QString MeetingDetectionService::detectMeetingServiceFromTitle(const QString& title) {
  static const std::vector<std::pair<QStringList, QString>> services{
      {{"google meet", "meet.google.com"}, "Google Meet"},
      {{"zoom"}, "Zoom"},
      {{"microsoft teams", "teams.microsoft.com", "teams.live.com"}, "Microsoft Teams"},
      {{"webex"}, "Webex"},
      {{"whereby"}, "Whereby"},
      {{"riverside"}, "Riverside"},
      {{"loom"}, "Loom"},
      {{"around"}, "Around"},
  };
  const QString lowered = title.toLower();
  for (const auto& [patterns, name] : services) {
    for (const QString& pattern : patterns) {
      if (lowered.contains(pattern)) return name;
    }
  }
  return QStringLiteral("Web Meeting");
}

// Looks through every window the system lists, not just the browser's, and stops at the first
// match. An unavailable list and a list without a match give the same empty answer.
std::optional<QString> MeetingDetectionService::detectMeetingFromWindowTitles() {
  const auto windows = applications_.windowList();
  if (!windows) {
    consoleLine(QStringLiteral("🎯 MeetingDetectionService: Failed to get window list"));
    return std::nullopt;
  }
  for (const auto& window : *windows) {
    if (window.title.isEmpty() || !MeetingDetectionConfig::isMeetingWindowTitle(window.title)) continue;
    const QString owner = window.ownerName.isEmpty() ? QStringLiteral("Unknown") : window.ownerName;
    const QString service = detectMeetingServiceFromTitle(window.title);
    consoleLine(
        QStringLiteral("🎯 MeetingDetectionService: Found meeting window - Title: '%1', App: '%2', Service: '%3'")
            .arg(loggable(window.title), loggable(owner), service));
    return service;
  }
  return std::nullopt;
}

void MeetingDetectionService::handleMicrophoneStateChange(bool isInUse) {
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Mic state changed to ") +
              (isInUse ? QStringLiteral("IN USE") : QStringLiteral("NOT IN USE")));
  if (!isInUse) {
    micBecameInactiveTime_ = now();
    debounceTimer_.cancel();
    if (currentlyDetectedApp_) handleMeetingEnded();
    return;
  }
  // Must run before the inactive time is reset below. A pause of 12 s keeps the dismissal, one of
  // 45 s clears it; without a recorded pause it stays.
  if (dismissedForApp_ && micBecameInactiveTime_) {
    const double gap = secondsSince(*micBecameInactiveTime_);
    if (gap > kReactivationGapSeconds) {
      consoleLine(QStringLiteral("🎯 MeetingDetectionService: Mic reactivated after %1s gap, clearing dismiss for '%2' (new session)")
                      .arg(qint64(gap))
                      .arg(*dismissedForApp_));
      clearDismissal();
    } else {
      consoleLine(QStringLiteral("🎯 MeetingDetectionService: Mic reactivated after only %1s, keeping dismiss for '%2' (same session)")
                      .arg(qint64(gap))
                      .arg(*dismissedForApp_));
    }
  }
  micBecameInactiveTime_.reset();
  lastMicActiveTime_ = now();
  const std::weak_ptr<MeetingDetectionService*> weak = self_;
  // Waits 3 s so that a short use of the microphone offers nothing: switching off within that time
  // cancels the timer above.
  debounceTimer_ = timing::Clock::current().singleShot(kDebounce, [weak] {
    if (const auto self = weak.lock(); self && *self) (*self)->evaluateMeetingDetection(QStringLiteral("microphone_active"));
  });
}

void MeetingDetectionService::handleInputDeviceChange(const std::optional<QString>& deviceName) {
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Input device changed to: ") +
              deviceName.value_or(QStringLiteral("nil")));
  if (!detectRunningMeetingApp(applications_.runningApplications())) return;
  // Each change gets its own evaluation 2 s later, and timers that have fired are cleared out so
  // the list stays short. If one evaluation shows the panel, the later ones stop at it.
  std::erase_if(deviceChangeEvaluations_, [](const timing::ClockTimer& timer) { return !timer.isActive(); });
  const std::weak_ptr<MeetingDetectionService*> weak = self_;
  deviceChangeEvaluations_.push_back(timing::Clock::current().singleShot(kDeviceChangeDelay, [weak] {
    if (const auto self = weak.lock(); self && *self) {
      (*self)->evaluateMeetingDetection(QStringLiteral("device_change_with_meeting_app"));
    }
  }));
}

// One poll: note microphone changes, lift an outdated dismissal, follow the frontmost application,
// then evaluate. The order matters, as an evaluation at the end must see the dismissal already up
// to date.
void MeetingDetectionService::checkForMeetingApps() {
  const std::vector<RunningApplication> running = applications_.runningApplications();
  const std::optional<RunningApplication> frontmost = applications_.frontmostApplication();
  const bool micInUse = audioMonitor_.isMicrophoneInUse();

  // The first poll has nothing to compare with and just stores the state. The callback may have
  // handled the same change already: a time it set is kept, and one it cleared makes the gap test
  // fail.
  if (lastPolledMicState_) {
    if (*lastPolledMicState_ && !micInUse) {
      if (!micBecameInactiveTime_) micBecameInactiveTime_ = now();
    } else if (!*lastPolledMicState_ && micInUse) {
      if (dismissedForApp_ && micBecameInactiveTime_ && secondsSince(*micBecameInactiveTime_) > kReactivationGapSeconds) {
        clearDismissal();
      }
      micBecameInactiveTime_.reset();
      lastMicActiveTime_ = now();
    }
  }
  lastPolledMicState_ = micInUse;

  if (dismissedForApp_) {
    // Read again: the dismissed application may have gone since the list above.
    if (!isAppStillRunning(*dismissedForApp_, applications_.runningApplications())) {
      consoleLine(QStringLiteral("🎯 MeetingDetectionService: Dismissed app '%1' closed, resetting dismiss state")
                      .arg(*dismissedForApp_));
      clearDismissal();
    }
    if (dismissedForApp_ && micBecameInactiveTime_) {
      const double idle = secondsSince(*micBecameInactiveTime_);
      if (idle > kIdleResetSeconds) {
        consoleLine(QStringLiteral("🎯 MeetingDetectionService: Mic inactive for %1s, proactively clearing dismiss for '%2'")
                        .arg(qint64(idle))
                        .arg(*dismissedForApp_));
        clearDismissal();
      }
    }
  }

  std::optional<QString> frontmostName;
  const bool frontmostIsBrowser = isBrowser(frontmost);
  const std::optional<QString> frontmostMeetingApp = meetingAppName(frontmost);
  // An application that is neither a known meeting application nor a browser leaves the last name
  // and its start time as they are; a missing or unidentified one resets them.
  if (!frontmost || frontmost->identifier.isEmpty()) {
    lastFrontmostMeetingApp_.reset();
    frontmostMeetingAppStartTime_.reset();
  } else if (frontmostMeetingApp) {
    frontmostName = frontmostMeetingApp;
  } else if (frontmostIsBrowser) {
    frontmostName = browserName(*frontmost);
  }
  if (frontmostName && frontmostName != lastFrontmostMeetingApp_) {
    lastFrontmostMeetingApp_ = frontmostName;
    frontmostMeetingAppStartTime_ = now();
    consoleLine(QStringLiteral("🎯 MeetingDetectionService: New frontmost app: %1 (browser=%2)")
                    .arg(*frontmostName, boolText(frontmostIsBrowser)));
  }

  const std::optional<QString> detected = frontmostMeetingApp ? frontmostMeetingApp : detectRunningMeetingApp(running);
  // Frozen while a panel exists, since its buttons act on this name.
  if (!meetingHUD_) currentlyDetectedApp_ = detected;

  // Repeats at each poll while both hold; evaluateMeetingDetection and offer turn the repeats away
  // once a panel is up or a dismissal stands.
  if (micInUse && frontmostIsBrowser) {
    consoleLine(QStringLiteral("🎯 MeetingDetectionService: Browser + mic active, triggering detection"));
    evaluateMeetingDetection(QStringLiteral("mic_active_browser_frontmost"));
  }
  if (frontmostMeetingAppStartTime_ && lastFrontmostMeetingApp_) {
    const double frontFor = secondsSince(*frontmostMeetingAppStartTime_);
    // With polls 3 s apart the times are 0, 3, 6, 9 and 12, so the first evaluation comes at 12 s
    // with the reason "frontmost_duration_12s". Starting the time again spaces the next one
    // equally.
    if (frontFor >= kFrontmostDurationSeconds) {
      evaluateMeetingDetection(QStringLiteral("frontmost_duration_%1s").arg(qint64(frontFor)));
      frontmostMeetingAppStartTime_ = now();
    }
  }
}

// Recording, dictation or a panel already up ends it at once. With the microphone in use any
// reason will do; with it idle just two reasons count, told apart by words in the reason text, so
// those words must stay the same in the callers.
void MeetingDetectionService::evaluateMeetingDetection(const QString& reason) {
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Evaluating detection (reason: %1)").arg(reason));
  if (isRecordingActive_) {
    consoleLine(QStringLiteral("🎯 MeetingDetectionService: Recording is active, skipping HUD"));
    return;
  }
  if (isDictationActive_) {
    consoleLine(QStringLiteral("🎯 MeetingDetectionService: Dictation is active, skipping HUD"));
    return;
  }
  if (meetingHUD_) {
    consoleLine(QStringLiteral("🎯 MeetingDetectionService: HUD already showing, skipping"));
    return;
  }
  const std::optional<QString> detected =
      currentlyDetectedApp_ ? currentlyDetectedApp_ : detectRunningMeetingApp(applications_.runningApplications());
  const bool micInUse = audioMonitor_.isMicrophoneInUse();

  if (micInUse) {
    // A browser uses the microphone for other things too, so a meeting title among the windows is
    // required.
    const std::optional<RunningApplication> frontmost = applications_.frontmostApplication();
    if (isBrowser(frontmost)) {
      if (const auto service = detectMeetingFromWindowTitles()) {
        const QString name = browserName(*frontmost);
        consoleLine(QStringLiteral("🎯 Detection: Mic active + Browser (%1) + Meeting window (%2)").arg(name, *service));
        offer(name, micInUse, reason);
        return;
      }
      consoleLine(QStringLiteral(
          "🎯 Detection: Mic active + Browser but NO meeting window title found - skipping (likely false positive)"));
    }
    if (!detected) return;
    // Offers the application in front, which may differ from the detected one: with Slack detected
    // and Zoom in front, Zoom is offered. A browser in front ends here, having no meeting name.
    if (const auto front = meetingAppName(applications_.frontmostApplication())) {
      consoleLine(QStringLiteral("🎯 Detection: Mic active + Known app frontmost (%1)").arg(*front));
      offer(*front, micInUse, reason);
      return;
    }
    consoleLine(QStringLiteral("🎯 Detection: Mic active but known app (%1) is in background - skipping").arg(*detected));
    return;
  }

  if (!detected) return;
  const bool frontmostKnown = meetingAppName(applications_.frontmostApplication()).has_value();
  if (reason.contains(QStringLiteral("frontmost_duration"))) {
    if (!frontmostKnown) {
      consoleLine(QStringLiteral("🎯 Detection: BT workaround skipped - Known app (%1) is NOT frontmost").arg(*detected));
      return;
    }
    consoleLine(QStringLiteral("🎯 Detection: BT workaround - Known app frontmost (%1)").arg(*detected));
  } else if (reason.contains(QStringLiteral("device_change"))) {
    if (!frontmostKnown) {
      consoleLine(QStringLiteral("🎯 Detection: BT workaround skipped - Device change but known app (%1) is NOT frontmost")
                      .arg(*detected));
      return;
    }
    consoleLine(QStringLiteral("🎯 Detection: BT workaround - Device change + Known app frontmost (%1)").arg(*detected));
  } else {
    return;
  }
  offer(*detected, micInUse, reason);
}

// The last gate. An outdated dismissal is lifted first, or it would block a new meeting in the
// same application. The name is set before the panel is shown, because the panel's answers read
// it; the app and the signal's listeners are told even if no panel could be made.
void MeetingDetectionService::offer(const QString& candidate, bool micInUse, const QString& reason) {
  if (shouldResetDismissState(candidate)) clearDismissal();
  if (dismissedForApp_ == candidate) {
    consoleLine(QStringLiteral("🎯 MeetingDetectionService: HUD dismissed for '%1', same meeting still active").arg(candidate));
    return;
  }
  if (disabledApps().contains(candidate)) {
    consoleLine(QStringLiteral("🎯 MeetingDetectionService: Notifications disabled for '%1', skipping HUD").arg(candidate));
    return;
  }
  currentlyDetectedApp_ = candidate;
  displayMeetingHUD(candidate);
  send(QStringLiteral("meetingDetected"),
       QVariantMap{{"appName", candidate}, {"isMicrophoneActive", micInUse}, {"reason", reason}});
  emit meetingDetectedNotification(candidate);
}

// True when the dismissal for this application has run out: it is no longer running, or the
// microphone has been idle for more than 180 s. While the microphone is in use there is no idle
// time, so the dismissal stands.
bool MeetingDetectionService::shouldResetDismissState(const std::optional<QString>& appName) {
  if (!dismissedForApp_ || !appName || *dismissedForApp_ != *appName) return false;
  if (!isAppStillRunning(*dismissedForApp_, applications_.runningApplications())) {
    consoleLine(QStringLiteral("🎯 MeetingDetectionService: Dismissed app '%1' no longer running, resetting dismiss state")
                    .arg(*dismissedForApp_));
    return true;
  }
  if (!micBecameInactiveTime_) return false;
  const double idle = secondsSince(*micBecameInactiveTime_);
  if (idle <= kIdleResetSeconds) return false;
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Mic inactive for %1s, likely new meeting").arg(qint64(idle)));
  return true;
}

void MeetingDetectionService::handleMeetingEnded() {
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Meeting ended"));
  currentlyDetectedApp_.reset();
  hideHUD();
  send(QStringLiteral("meetingEnded"));
  emit meetingEndedNotification();
}

void MeetingDetectionService::showHUD(const QString& appName) {
  QMetaObject::invokeMethod(this, [this, appName] { displayMeetingHUD(appName); }, Qt::QueuedConnection);
}

// Until the queued step runs meetingHUD_ stays set, so an evaluation in between still finds a
// panel and offers nothing.
void MeetingDetectionService::hideHUD() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Dropped after the callback that asked for this has returned.
        if (std::unique_ptr<MeetingPanel> panel = std::move(meetingHUD_)) panel->hide();
      },
      Qt::QueuedConnection);
}

void MeetingDetectionService::displayMeetingHUD(const QString& appName) {
  if (meetingHUD_) {
    consoleLine(QStringLiteral("🎯 MeetingDetectionService: HUD already visible"));
    return;
  }
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Displaying HUD for: %1").arg(appName));
  meetingHUD_ = makePanel ? makePanel() : nullptr;
  if (!meetingHUD_) return;
  const std::weak_ptr<MeetingDetectionService*> weak = self_;
  const auto weakly = [weak](void (MeetingDetectionService::*action)()) {
    return [weak, action] {
      if (const auto self = weak.lock(); self && *self) ((*self)->*action)();
    };
  };
  // Filled by position: the order must be that of the fields in Callbacks. They are set before
  // show, so that no answer finds them empty.
  meetingHUD_->setCallbacks({
      weakly(&MeetingDetectionService::userRequestedScreenRecording),
      weakly(&MeetingDetectionService::userRequestedAudioRecording),
      weakly(&MeetingDetectionService::userDismissedNotification),
      weakly(&MeetingDetectionService::openVantrel),
      [weak](const QString& name) {
        if (const auto self = weak.lock(); self && *self) (*self)->disableNotificationsForApp(name);
      },
      weakly(&MeetingDetectionService::openMeetingDetectionSettings),
  });
  meetingHUD_->show(appName);
}

// Also reached when the countdown runs out or the window is closed. The name is stored before it
// is reset.
void MeetingDetectionService::userDismissedNotification() {
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: User dismissed notification for app: ") +
              currentlyDetectedApp_.value_or(QStringLiteral("unknown")));
  recordDismissal(currentlyDetectedApp_);
  currentlyDetectedApp_.reset();
  hideHUD();
}

void MeetingDetectionService::userRequestedScreenRecording() { userRequestedRecording(QStringLiteral("screen")); }

void MeetingDetectionService::userRequestedAudioRecording() { userRequestedRecording(QStringLiteral("audio")); }

void MeetingDetectionService::userRequestedRecording(const QString& type) {
  // currentlyDetectedApp_ is left set, so that setRecordingActive(true) can store it as dismissed.
  const QString app = currentlyDetectedApp_.value_or(QStringLiteral("Unknown"));
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: User requested %1 recording for: %2").arg(type.toUpper(), app));
  // No new prompt until the app reports the recording's end (or that it never started).
  isRecordingActive_ = true;
  hideHUD();
  send(QStringLiteral("startMeetingRecording"), QVariantMap{{"detectedApp", app}, {"recordingType", type}});
}

void MeetingDetectionService::openVantrel() {
  openMainWindow(QStringLiteral("🎯 MeetingDetectionService: Opening Vantrel"), QStringLiteral("openApp"));
}

void MeetingDetectionService::openMeetingDetectionSettings() {
  openMainWindow(QStringLiteral("🎯 MeetingDetectionService: Opening meeting detection settings"),
                 QStringLiteral("openMeetingDetectionSettings"));
}

// Leaves the dismissal alone, so the same application can be offered again later.
void MeetingDetectionService::openMainWindow(const QString& line, const QString& event) {
  consoleLine(line);
  hideHUD();
  if (activateApplication) activateApplication();
  send(event);
}

// A started recording counts as a dismissal; otherwise the same meeting would be offered again as
// soon as the recording ended. False just lifts the block.
void MeetingDetectionService::setRecordingActive(bool active) {
  isRecordingActive_ = active;
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Recording active = ") + boolText(active));
  if (!active) return;
  if (currentlyDetectedApp_) {
    recordDismissal(currentlyDetectedApp_);
    consoleLine(QStringLiteral("🎯 MeetingDetectionService: Set dismissedForApp = %1 (recording started)")
                    .arg(*currentlyDetectedApp_));
  }
  hideHUD();
}

// Stores no dismissal, so the meeting can be offered once dictation is over.
void MeetingDetectionService::setDictationActive(bool active) {
  isDictationActive_ = active;
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Dictation active = ") + boolText(active));
  if (active) hideHUD();
}

// appName must be spelled as offer compares it, that is, the display name or the browser's name. A
// name already listed is not added twice, but the app is told either way.
void MeetingDetectionService::disableNotificationsForApp(const QString& appName) {
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Disabling notifications for '%1'").arg(appName));
  QStringList apps = disabledApps();
  if (!apps.contains(appName)) {
    apps << appName;
    settings_.setValue(QString::fromLatin1(kDisabledAppsKey), apps);
  }
  hideHUD();
  currentlyDetectedApp_.reset();
  send(QStringLiteral("appNotificationsDisabled"), QVariantMap{{"appName", appName}, {"disabledApps", apps}});
}

void MeetingDetectionService::enableNotificationsForApp(const QString& appName) {
  consoleLine(QStringLiteral("🎯 MeetingDetectionService: Enabling notifications for '%1'").arg(appName));
  QStringList apps = disabledApps();
  apps.removeAll(appName);
  settings_.setValue(QString::fromLatin1(kDisabledAppsKey), apps);
  send(QStringLiteral("appNotificationsEnabled"), QVariantMap{{"appName", appName}, {"disabledApps", apps}});
}

QStringList MeetingDetectionService::disabledApps() const {
  return settings_.stringList(QString::fromLatin1(kDisabledAppsKey)).value_or(QStringList{});
}

void MeetingDetectionService::send(const QString& method, const QVariant& arguments) const {
  // Without a lent channel the message is dropped.
  if (const engine::MethodChannel* channel = methodChannel.get()) channel->invokeMethod(method, arguments);
}

}  // namespace runner
