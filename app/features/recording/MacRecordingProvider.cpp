/*
 * Takes one meeting recording from the consent and permission gate through recording to upload,
 * and keeps the tray, the HUD window and the pending item in step with it. activateRecordingMode
 * passes the gate and opens the HUD before it starts; a direct startRecording runs the gate
 * itself. While recording, a one-second timer updates the duration and polls the recorder.
 * Stopping uploads the file or, without a team, keeps it locally. The coroutines share flags_ and
 * can outlive a wait, so many check a QPointer to the provider before going on.
 */
#include "features/recording/MacRecordingProvider.h"

#include "engine/ChannelNames.h"
#include "engine/MethodChannel.h"
#include "features/desktop_integration/PermissionsService.h"
#include "features/desktop_integration/SoundService.h"
#include "features/desktop_integration/SystemTrayService.h"
#include "features/pending/PendingItemStore.h"
#include "features/upload/FileArrivals.h"
#include "features/pending/UploadProgressThrottle.h"
#include "features/recording/PermissionDeniedDialog.h"
#include "features/recording/RecordingEntryEvents.h"
#include "widgets/navigation/AppNavigator.h"
#include "features/team/TeamProvider.h"
#include "services/AnalyticsService.h"
#include "services/MacRecorderService.h"
#include "services/models/PendingItemState.h"
#include "utils/Clock.h"
#include "utils/FailureText.h"
#include "utils/Logger.h"
#include "widgets/ShowToast.h"

#include <QPointer>
#include <QWidget>

#include <exception>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("MacRecordingProvider"));
  return instance;
}

const QString kWindowControl = QString::fromLatin1(engine::channels::kWindowControl);
const QString kMeetingDetection = QString::fromLatin1(engine::channels::kMeetingDetection);

// A missing key and a value that is not a real boolean both read as not granted, so the text
// "true" or the number 1 does not count.
bool granted(const QVariantMap& permissions, const char* key) {
  const QVariant value = permissions.value(QLatin1String(key));
  return value.typeId() == QMetaType::Bool && value.toBool();
}

}  // namespace

// Fills the gaps in the given services. Afterwards recorder, tray, navigatorContext and askConsent
// can be used without a check. The others, such as permissions, messenger, pendingItems and teams,
// may stay empty and are tested where they are used. A recorder or tray made here belongs to the
// provider; one passed in does not.
MacRecordingProvider::MacRecordingProvider(MacRecordingMode mode, Services services, QObject* parent)
    : QObject(parent), mode_(mode), services_(std::move(services)) {
  if (!services_.recorder) {
    ownRecorder_ = std::make_unique<MacRecorderService>(MacRecorderService::Dependencies{});
    services_.recorder = ownRecorder_.get();
  }
  if (!services_.tray) {
    ownTray_ = std::make_unique<SystemTrayService>();
    services_.tray = ownTray_.get();
  }
  if (!services_.navigatorContext) services_.navigatorContext = [] { return AppNavigator::currentContext(); };
  if (!services_.askConsent) {
    // The default answer is no, so a provider set up without a consent question does not get past
    // the gate.
    services_.askConsent = [](QWidget*) -> QCoro::Task<bool> { co_return false; };
  }
  if (!services_.showPermissionDialog && services_.permissions) {
    PermissionsService* permissions = services_.permissions;
    services_.showPermissionDialog = [permissions](QWidget* context, bool microphone, bool screen,
                                                   const QVariantMap& details) {
      return PermissionDeniedDialog::show(context, microphone, screen, *permissions, details);
    };
  }
  // The support probe only informs the log; nothing waits for it.
  if (services_.messenger) {
    // The lambda takes its values as parameters because these are copied into the coroutine.
    // Captures would go away with the temporary lambda while the probe is still waiting.
    auto probe = [](QPointer<MacRecordingProvider> self, MacRecorderService& recorder) -> QCoro::Task<> {
      auto probing = recorder.isSupported();
      const bool supported = co_await probing;
      if (self && !supported) logger().warning(QStringLiteral("Meeting recording is not supported on this platform"));
    }(this, *services_.recorder);
  }
}

MacRecordingProvider::MacRecordingProvider(MacRecordingMode mode, QObject* parent)
    : MacRecordingProvider(mode, Services{}, parent) {}

// The timer's callback holds a bare this, so it must be cancelled before the object goes.
MacRecordingProvider::~MacRecordingProvider() { durationTimer_.cancel(); }

QString MacRecordingProvider::label() const { return app::label(mode_); }

// Also the first half of the analytics event names that track builds.
QString MacRecordingProvider::type() const {
  return mode_ == MacRecordingMode::audioOnly ? QStringLiteral("audio_recording") : QStringLiteral("screen_recording");
}

bool MacRecordingProvider::screenVariant() const { return usesScreenVariant(mode_); }

QWidget* MacRecordingProvider::navigatorContext() const { return services_.navigatorContext(); }

// Replaces the whole set of flags and tells the listeners. It starts or stops neither the recorder
// nor the timer.
void MacRecordingProvider::setFlags(const Flags& flags) {
  flags_ = flags;
  emit changed();
}

// --- the gate ---

QCoro::Task<bool> MacRecordingProvider::checkBeforeRecording() {
  // Every start road passes here, so the one-time AI consent is asked once
  // per start whichever entry point began it.
  auto asking = services_.askConsent(navigatorContext());
  // Consent comes first, so a refusal ends the start before any system permission is requested.
  if (!co_await asking) {
    logger().info(QStringLiteral("AI data consent not given, not recording"));
    co_return false;
  }
  auto checking = checkPermissionsBeforeRecording();
  co_return co_await checking;
}

// Answers true at once when both permissions are there. Otherwise it requests the missing ones
// and, if one is still refused, lets the permission dialog decide. Without a service, a window or
// a dialog the answer is no.
QCoro::Task<bool> MacRecordingProvider::checkPermissionsBeforeRecording() {
  if (!services_.permissions) {
    logger().warning(QStringLiteral("No permissions service: permissions read as missing"));
    co_return false;
  }
  PermissionsService& permissions = *services_.permissions;
  auto reading = permissions.checkPermissions();
  const QVariantMap current = co_await reading;
  bool microphone = granted(current, "microphone");
  bool screen = granted(current, "screenCapture");
  if (microphone && screen) co_return true;

  // One request at a time, the microphone first, each only when missing.
  if (!microphone) {
    // The answer replaces the value read earlier, so the test below sees the state after the
    // requests without reading the permissions again.
    auto requesting = permissions.requestMicrophonePermission();
    microphone = co_await requesting;
  }
  if (!screen) {
    auto requesting = permissions.requestScreenCapturePermission();
    screen = co_await requesting;
  }
  if (microphone && screen) co_return true;

  QWidget* context = navigatorContext();
  if (!context || !services_.showPermissionDialog) co_return false;
  // The two booleans say what is missing, hence the negation. The details still come from the
  // reading made before the requests.
  auto dialog = services_.showPermissionDialog(context, !microphone, !screen, current.value(QStringLiteral("details")).toMap());
  co_return co_await dialog;
}

// --- activation and start ---

QCoro::Task<> MacRecordingProvider::activateRecordingMode() {
  if (activating_) co_return;
  logger().info(QStringLiteral("Activating %1 mode").arg(label()));
  QPointer<MacRecordingProvider> self(this);
  // Blocks a second activation while the consent or permission question is open. It is cleared as
  // soon as the gate has answered, whichever way.
  activating_ = true;
  auto gate = checkBeforeRecording();
  const bool go = co_await gate;
  if (!self) co_return;
  activating_ = false;
  if (!go) {
    logger().info(QStringLiteral("Permissions not granted, aborting recording activation"));
    emit changed();
    co_return;
  }
  // Must be set before startRecording is called: there it means that the gate is passed and the
  // tray is already switched, so neither is done twice.
  flags_.isHUDModeActive = true;
  // Taken before the HUD opens and handed to both the HUD and the recorder, so that both count
  // from the same moment.
  recordingStartTime_ = Clock::current().now().toLocalTime();
  auto tray = setTrayMode(true);
  co_await tray;
  auto hud = callHUD(QStringLiteral("showScreenRecordingHUD"), QStringLiteral("showAudioRecordingHUD"),
                     QVariantMap{{QStringLiteral("recordingStartTimeMs"), recordingStartTime_->toMSecsSinceEpoch()}});
  co_await hud;
  auto starting = startRecording(navigatorContext());
  co_await starting;
  if (self) emit changed();
}

// Reads the team and folder as they are now and stores them as a pair. Without a folder source the
// folder is "recents". Without a team both stay unset, which the stop takes as the sign to try
// again and then to keep the file locally.
void MacRecordingProvider::takeUploadTarget() {
  const QString team = services_.teams ? services_.teams->selectedTeamId() : QString();
  const QString folder = services_.openFolderId ? services_.openFolderId() : QStringLiteral("recents");
  if (team.isEmpty()) {
    // No team now: an earlier sign-in's team must not receive this recording.
    logger().warning(QStringLiteral("Cannot get upload config - Team: null, Folder: ") + folder);
    teamId_.reset();
    folderId_.reset();
    return;
  }
  setUploadConfig(team, folder);
}

void MacRecordingProvider::setUploadConfig(QString teamId, QString folderId) {
  // Logged before the moves below, after which the parameters no longer reliably hold their text.
  logger().info(QStringLiteral("Upload config set - Team: %1, Folder: %2").arg(teamId, folderId));
  teamId_ = std::move(teamId);
  folderId_ = std::move(folderId);
}

QCoro::Task<> MacRecordingProvider::startRecording(QWidget* context) {
  Q_UNUSED(context);  // the team and folder come from the holders, not the view
  // A second call during a start or a recording returns at once. isStarting is set before the
  // first wait, so even a call made while the gate is open is caught here.
  if (flags_.isRecording || flags_.isStarting) co_return;
  QPointer<MacRecordingProvider> self(this);
  flags_.isStarting = true;
  emit changed();

  std::exception_ptr failure;
  try {
    bool go = true;
    if (!flags_.isHUDModeActive) {
      auto gate = checkBeforeRecording();
      go = co_await gate;
    }
    if (go && self) {
      // The team and folder of this start, never a stale pair from an earlier one.
      takeUploadTarget();
      if (!flags_.isHUDModeActive) {
        auto tray = setTrayMode(true);
        co_await tray;
      }
      // Only this mode lets the user pick what to capture. A cancelled pick is no failure: nothing
      // is thrown or shown as an error, and the start simply ends.
      if (mode_ == MacRecordingMode::screenWithAudio) {
        auto picking = services_.recorder->selectScreenCaptureContent();
        if (!co_await picking) {
          logger().info(QStringLiteral("Screen content selection cancelled by user"));
          go = false;
        }
      }
    }
    if (go && self) {
      // Stays empty when no start time was set beforehand; the time is then taken below, once the
      // recorder has started.
      std::optional<qint64> startMs;
      if (recordingStartTime_) startMs = recordingStartTime_->toMSecsSinceEpoch();
      auto starting = services_.recorder->startMacRecording(MacRecordingConfig{}, mode_, teamId_, folderId_, startMs);
      co_await starting;
      if (!self) co_return;
      // Set only after the recorder has started, so an exception from the recorder leaves
      // isRecording false.
      flags_.isRecording = true;
      if (!recordingStartTime_) recordingStartTime_ = Clock::current().now().toLocalTime();
      flags_.recordingDuration = std::chrono::milliseconds(0);
      notifyNativeRecordingState(true);
      startDurationTimer();
      auto sound = SoundService::playStartSound(*services_.tray);  // not awaited
      // The HUD was opened before the recorder ran, so it is told now that recording has really
      // begun.
      if (flags_.isHUDModeActive) {
        auto hud = callHUD(QStringLiteral("updateScreenRecordingState"), QStringLiteral("updateAudioRecordingState"), true);
        co_await hud;
      }
      track(QStringLiteral("_started"),
            {{QStringLiteral("source"), flags_.isHUDModeActive ? QStringLiteral("hud") : QStringLiteral("system_tray")},
             {QStringLiteral("mode"), label()}});
    }
  } catch (...) {
    // A catch block may not contain co_await, so the exception is kept here and reported after the
    // try.
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    auto reporting = reportFailure(QStringLiteral("Failed to start ") + label(), failure);
    co_await reporting;
    if (!self) co_return;
    // Nothing records: the window must not stay in recording mode.
    if (flags_.isHUDModeActive) {
      // Cleared first because deactivateRecordingMode emits changed, and listeners should not then
      // read a start that is still under way.
      flags_.isStarting = false;
      auto leaving = deactivateRecordingMode();
      co_await leaving;
      if (!self) co_return;
    }
  }
  flags_.isStarting = false;
  emit changed();
}

// --- stop ---

QCoro::Task<> MacRecordingProvider::stopRecording(QWidget* context) {
  auto stopping = stopRecordingInternal(context);
  co_await stopping;
}

// Marks the pending item as uploading, stops the recorder and settles the item, then puts the HUD,
// tray and flags back. stopMacRecording returns only with the upload's outcome, so this coroutine
// can wait for a long time. A second call meanwhile returns at once and does not wait for the
// first.
QCoro::Task<> MacRecordingProvider::stopRecordingInternal(QWidget* context) {
  if (flags_.isStopping) co_return;
  if (!flags_.isRecording) {
    // A Stop with nothing recording (a refused or cancelled start) leaves the mode.
    if (flags_.isHUDModeActive && !flags_.isStarting) {
      auto leaving = deactivateRecordingMode();
      co_await leaving;
    }
    co_return;
  }
  QPointer<MacRecordingProvider> self(this);
  // The view can be closed while the HUD call below is awaited; the recorder then gets null
  // instead of a dangling pointer.
  QPointer<QWidget> screen(context);
  flags_.isStopping = true;
  flags_.isPostProcessing = true;
  emit changed();

  std::optional<QString> itemId;
  if (entryEvents_ && services_.pendingItems) {
    itemId = entryEvents_->activeRecordingFileId();
    if (itemId) {
      const std::optional<PendingItem> item = services_.pendingItems->getPendingItem(*itemId);
      // An item that is already past this state must not be moved back to uploading.
      if (item && isForwardTransition(item->state, PendingItemState::uploading)) {
        services_.pendingItems->updatePendingItemState(*itemId, PendingItemState::uploading);
      }
    }
  }

  std::exception_ptr failure;
  try {
    stopDurationTimer();
    auto sound = SoundService::playStopSound(*services_.tray);  // not awaited
    // A recording begun without a team gets a second chance: if one has been selected since, it is
    // uploaded there. A pair taken at the start is kept, so switching teams while recording does
    // not redirect the upload.
    if (!teamId_ || !folderId_) takeUploadTarget();
    if (!teamId_ || !folderId_) {
      auto keeping = keepWithoutUpload(itemId);
      co_await keeping;
    } else {
      if (flags_.isHUDModeActive) {
        auto hud = callHUD(QStringLiteral("showScreenRecordingUploadProgress"),
                           QStringLiteral("showAudioRecordingUploadProgress"));
        co_await hud;
      }
      auto stopping = services_.recorder->stopMacRecording(screen.data(), *folderId_, *teamId_, itemProgress(itemId));
      const MacRecordingStopResult result = co_await stopping;
      if (!self) co_return;
      settleItem(itemId, result);
      // Source and duration are read now because the lines below clear the HUD flag and the
      // duration. The cast cuts off fractions: 90,999 ms count as 90 seconds.
      const QString source = flags_.isHUDModeActive ? QStringLiteral("hud") : QStringLiteral("system_tray");
      const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(flags_.recordingDuration).count();

      flags_.isRecording = false;
      flags_.isStarting = false;
      flags_.isPostProcessing = false;
      notifyNativeRecordingState(false);
      flags_.isHUDModeActive = false;
      auto hiding = callHUD(QStringLiteral("hideScreenRecordingHUD"), QStringLiteral("hideAudioRecordingHUD"));
      co_await hiding;
      auto tray = setTrayMode(false);
      co_await tray;
      flags_.recordingDuration = std::chrono::milliseconds(0);
      recordingStartTime_.reset();

      const QJsonObject properties{{QStringLiteral("source"), source},
                                   {QStringLiteral("mode"), label()},
                                   {QStringLiteral("duration_seconds"), seconds}};
      // Sent whether or not the upload worked; the _uploaded event follows only on success. A
      // failed upload arrives as a result and not as an exception, so it gets its own toast here
      // and does not pass through reportFailure.
      track(QStringLiteral("_stopped"), properties);
      if (result.isUploaded()) {
        showToastSafe(label() + QStringLiteral(" uploaded successfully"));
        QJsonObject uploaded = properties;
        uploaded.insert(QStringLiteral("upload_type"),
                        result.usedNativeUpload ? QStringLiteral("native") : QString::fromLatin1(kAppUploadType));
        track(QStringLiteral("_uploaded"), uploaded);
        // Hands the new file on only when the result carries one; an upload can succeed without
        // it.
        if (result.file && services_.arrivals) services_.arrivals->addFile(*result.file);
      } else {
        logger().warning(QStringLiteral("Recording stopped but upload failed"));
        showToastSafe(label() + QStringLiteral(" saved but upload failed"), true);
      }
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    auto reporting = reportFailure(QStringLiteral("Failed to stop ") + label(), failure);
    co_await reporting;
  }
  // Reached after success and failure alike. Without clearing isStopping, each later stop would
  // return at its first line.
  flags_.isStarting = false;
  flags_.isStopping = false;
  flags_.isPostProcessing = false;
  emit changed();
}

// Makes the callback that writes upload progress to the pending item, or an empty one when there
// is no item or store. It holds the store through a QPointer and does not refer to the provider,
// so it may be called after either is gone.
MacRecorderService::UploadProgress MacRecordingProvider::itemProgress(const std::optional<QString>& itemId) {
  if (!itemId || !services_.pendingItems) return {};
  QPointer<PendingItemStore> items(services_.pendingItems);
  // Shared so that copies of the callback count against the same throttle.
  auto throttle = std::make_shared<UploadProgressThrottle>(Clock::current());
  return [items, throttle, id = *itemId](double fraction) {
    if (!items || !throttle->admit(fraction)) return;
    const std::optional<PendingItem> item = items->getPendingItem(id);
    // A late report must not pull an item that has failed or been removed back to uploading.
    if (!item || item->state != PendingItemState::uploading) return;
    PendingItemStore::PendingItemUpdate update;
    update.progress = fraction;
    items->updatePendingItemState(id, PendingItemState::uploading, update);
  };
}

// Gives the item its final state after an upload made by the app: removed on success, failed
// otherwise.
void MacRecordingProvider::settleItem(const std::optional<QString>& itemId, const MacRecordingStopResult& result) {
  // The runner's own upload moves the item by its events.
  if (!itemId || !services_.pendingItems || result.usedNativeUpload) return;
  if (!services_.pendingItems->getPendingItem(*itemId)) return;
  if (result.isUploaded()) {
    services_.pendingItems->removePendingItem(*itemId);
    return;
  }
  PendingItemStore::PendingItemUpdate update;
  update.error = QStringLiteral("Upload failed");
  // The failed item keeps a path to the recording, preferably the local copy and otherwise the
  // recorded file itself.
  update.localBackupPath = result.localCopyPath ? result.localCopyPath : result.filePath;
  services_.pendingItems->updatePendingItemState(*itemId, PendingItemState::failed, update);
}

// The stop for a recording without a team. It ends the recorder, marks the item as failed with the
// path of the kept file, and resets the HUD, tray and flags itself, since the caller does that
// only on the upload branch. No _stopped event is sent from here.
QCoro::Task<> MacRecordingProvider::keepWithoutUpload(std::optional<QString> itemId) {
  // Nowhere to upload to: the recording is kept on this machine, never deleted.
  QPointer<MacRecordingProvider> self(this);
  auto keeping = services_.recorder->keepMacRecording();
  const MacRecordingStopResult kept = co_await keeping;
  if (!self) co_return;
  logger().warning(QStringLiteral("Recording not uploaded - missing upload configuration"));
  if (itemId && services_.pendingItems && services_.pendingItems->getPendingItem(*itemId)) {
    PendingItemStore::PendingItemUpdate update;
    update.error = QStringLiteral("Not uploaded: no team selected");
    update.localBackupPath = kept.filePath;
    services_.pendingItems->updatePendingItemState(*itemId, PendingItemState::failed, update);
  }
  flags_.isRecording = false;
  notifyNativeRecordingState(false);
  if (flags_.isHUDModeActive) {
    // Nothing records any more: the window leaves recording mode.
    auto hiding = callHUD(QStringLiteral("hideScreenRecordingHUD"), QStringLiteral("hideAudioRecordingHUD"));
    co_await hiding;
    if (!self) co_return;
    flags_.isHUDModeActive = false;
  }
  auto tray = setTrayMode(false);
  co_await tray;
  if (!self) co_return;
  setError(QStringLiteral("Recording not uploaded - missing upload configuration"));
  flags_.recordingDuration = std::chrono::milliseconds(0);
  recordingStartTime_.reset();
  // The recorder may find no file to keep, so the message promises a saved recording only when
  // there is a path.
  if (kept.filePath) {
    showToastSafe(label() + QStringLiteral(" saved but not uploaded (no team selected). Saved to ") + *kept.filePath,
                  true);
  } else {
    showToastSafe(label() + QStringLiteral(" stopped, but no recording file was found to keep"), true);
  }
}

// Logs the failure and shows it as a toast. The exception pointer is taken by value, which keeps
// the exception alive across the wait.
QCoro::Task<> MacRecordingProvider::reportFailure(QString what, std::exception_ptr failure) {
  const QString error = describeFailure(failure);
  logger().severe(what, error);
  // In HUD mode the tray is left alone here; after a failed start deactivateRecordingMode switches
  // it back.
  if (!flags_.isHUDModeActive) {
    auto tray = setTrayMode(false);
    co_await tray;
  }
  setError(what + QStringLiteral(": ") + error);
  showToastSafe(what + QStringLiteral(": ") + error, true);
}

// Stops without a view, then leaves the mode. If the stop fails and isRecording stays set,
// deactivateRecordingMode tries to stop once more.
QCoro::Task<> MacRecordingProvider::handleHUDClose() {
  QPointer<MacRecordingProvider> self(this);
  if (flags_.isRecording) {
    auto stopping = stopRecordingInternal(nullptr);
    co_await stopping;
  }
  if (!self) co_return;
  auto leaving = deactivateRecordingMode();
  co_await leaving;
}

// Calls the stop only while recording, and the stop calls back here only when nothing records, so
// the two do not go round in circles. The HUD and tray calls are repeated even if the stop has
// already made them.
QCoro::Task<> MacRecordingProvider::deactivateRecordingMode() {
  QPointer<MacRecordingProvider> self(this);
  if (flags_.isRecording) {
    auto stopping = stopRecordingInternal(navigatorContext());
    co_await stopping;
  }
  if (!self) co_return;
  auto hiding = callHUD(QStringLiteral("hideScreenRecordingHUD"), QStringLiteral("hideAudioRecordingHUD"));
  co_await hiding;
  flags_.isHUDModeActive = false;
  auto tray = setTrayMode(false);
  co_await tray;
  emit changed();
}

// Ends the starting and post-processing states; isRecording and isStopping stay as they are.
void MacRecordingProvider::setProcessingState() {
  flags_.isStarting = false;
  flags_.isPostProcessing = false;
  emit changed();
}

// --- tick ---

void MacRecordingProvider::startDurationTimer() {
  // Cancelling first keeps a repeated start from leaving two timers running.
  durationTimer_.cancel();
  durationTimer_ = Clock::current().repeating(std::chrono::seconds(1), [this] { auto ticking = tick(); });
}

void MacRecordingProvider::stopDurationTimer() { durationTimer_.cancel(); }

QCoro::Task<> MacRecordingProvider::tick() {
  if (!recordingStartTime_) co_return;
  QPointer<MacRecordingProvider> self(this);
  // Worked out from the clock and not counted per tick, so late ticks add no error: 12:00:00 to
  // 12:01:30 gives 90,000 ms. If the clock is set back to before the start, the result is 0 and
  // not negative.
  flags_.recordingDuration = std::chrono::milliseconds(std::max<qint64>(0, recordingStartTime_->msecsTo(Clock::current().now())));
  if (services_.pendingItems) {
    std::optional<QString> id;
    if (entryEvents_) id = entryEvents_->activeRecordingFileId();
    services_.pendingItems->updateActiveRecordingDuration(flags_.recordingDuration, id);
  }
  // A slow runner must not pile up requests: skip the tick while one is out.
  if (statusRequestOut_) co_return;
  // Must be cleared on both the normal and the failing path below, or polling would end for the
  // rest of the provider's life.
  statusRequestOut_ = true;
  try {
    auto asking = services_.recorder->getRecordingStatus();
    const MacRecordingStatus status = co_await asking;
    if (!self) co_return;
    statusRequestOut_ = false;
    const bool changedState = status.isPostProcessing != flags_.isPostProcessing ||
                              status.postProcessingProgress != postProcessingProgress_;
    flags_.isPostProcessing = status.isPostProcessing;
    postProcessingProgress_ = status.postProcessingProgress;
    if (changedState) emit changed();
  } catch (const std::exception&) {
    // A failed status request is dropped without a log entry; the next tick asks again.
    if (!self) co_return;
    statusRequestOut_ = false;
  }
  if (self) emit changed();
}

// --- calls to the runner and the rest of the app ---

QCoro::Task<> MacRecordingProvider::setTrayMode(bool active) {
  // A tray that cannot be updated is only logged, so starting or stopping goes on without it.
  try {
    auto setting = screenVariant() ? services_.tray->setScreenRecordingMode(active)
                                   : services_.tray->setAudioRecordingMode(active);
    co_await setting;
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Failed to update system tray: ") + QString::fromUtf8(e.what()));
  }
}

// Sends the screen or the audio variant of a call to the window channel, chosen by the recording
// mode, so callers pass both names. Without a messenger it does nothing. An error reply or an
// unknown method is logged and not thrown, and the recording continues.
QCoro::Task<> MacRecordingProvider::callHUD(QString screenMethod, QString audioMethod, QVariant arguments) {
  if (!services_.messenger) co_return;
  const QString method = screenVariant() ? screenMethod : audioMethod;
  const engine::MethodChannel channel(*services_.messenger, kWindowControl);
  auto calling = channel.call(method, arguments);
  const engine::MethodResponse response = co_await calling;
  if (!response.isSuccess()) {
    logger().warning(QStringLiteral("HUD call %1 failed: %2")
                         .arg(method, response.isError() ? response.code : QStringLiteral("not implemented")));
  }
}

// Does not wait for the reply. The callback captures nothing, so the answer may arrive after the
// provider is gone. Only an error is logged; a method the runner does not implement passes
// silently.
void MacRecordingProvider::notifyNativeRecordingState(bool active) {
  if (!services_.messenger) return;
  engine::MethodChannel(*services_.messenger, kMeetingDetection)
      .invokeMethod(QStringLiteral("setRecordingActive"), QVariantMap{{QStringLiteral("active"), active}},
                    [](const engine::MethodResponse& response) {
                      if (response.isError()) {
                        logger().warning(QStringLiteral("Failed to notify native recording state: ") + response.code);
                      }
                    });
}

// Keeps no copy of the message: it goes to the log, and listeners learn only that something
// changed.
void MacRecordingProvider::setError(const QString& message) {
  logger().warning(label() + QStringLiteral(" error: ") + message);
  emit changed();
}

// With no window to show it in, the message goes to the log so that it is not lost. The check mark
// is for successes only.
void MacRecordingProvider::showToastSafe(const QString& message, bool isError) {
  QWidget* context = navigatorContext();
  if (!context) {
    logger().warning(QStringLiteral("No context available for toast: ") + message);
    return;
  }
  ToastOptions options;
  options.isError = isError;
  if (!isError) options.icon = Glyph::checkCircle;
  showToast(context, message, options);
}

// The event name is the type plus the suffix: "screen_recording" and "_stopped" give
// "screen_recording_stopped".
void MacRecordingProvider::track(const QString& suffix, QJsonObject properties) {
  auto sending = AnalyticsService::instance().trackEvent(type() + suffix, std::move(properties));  // not awaited
}

}  // namespace app
