/*
 * Runs the recording flows behind the recorder views: asks for consent, drives the AudioService,
 * updates the RecorderProvider, and reports the result by toast or dialog. toggleRecording() is
 * the entry for both start and stop and owns the busy flag; pause, resume and cancel are separate
 * calls that rethrow failures to the view. The team and folder captured by initLogic() or
 * refreshCapturedContext() decide where a stopped recording goes. Each of the longer flows can
 * outlive this object or its view, so they hold QPointers and check them after waiting. The owner
 * must call dispose() when it is done.
 */
#include "features/voice_recorder/RecordScreenLogic.h"

#include "features/desktop_integration/PermissionsService.h"
#include "features/library/LibraryProvider.h"
#include "widgets/DialogBody.h"
#include "features/team/TeamProvider.h"
#include "features/voice_recorder/MicrophoneInUseException.h"
#include "features/voice_recorder/RecorderProvider.h"
#include "utils/Logger.h"
#include "widgets/DesktopModal.h"
#include "widgets/DesktopModalActionButton.h"
#include "widgets/DesktopModalCancelButton.h"
#include "widgets/DialogRoute.h"
#include "widgets/ShowToast.h"

#include <QDateTime>
#include <QLabel>
#include <QVBoxLayout>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("RecordScreenLogic"));
  return instance;
}

void toast(QWidget* context, const char* message, bool isError) {
  ToastOptions options;
  options.isError = isError;
  if (!isError) options.icon = Glyph::checkCircle;
  showToast(context, QString::fromLatin1(message), options);
}

QWidget* dialogText(const QString& text, const QString& objectName) {
  auto* body = new QWidget;
  DialogBody::column(body)->addWidget(DialogBody::line(text, objectName));
  return body;
}

}  // namespace

namespace {
// Without a messenger in the services, a private one is made and kept in `detached`. This runs
// while audio_ is being initialised, so services_ and detached_ must be declared before audio_ in
// the class.
const engine::BinaryMessenger::Endpoint& endpointOf(const RecordScreenLogic::Services& services,
                                                    std::unique_ptr<engine::BinaryMessenger>& detached) {
  if (services.messenger) return *services.messenger;
  detached = std::make_unique<engine::BinaryMessenger>();
  return detached->app();
}
}  // namespace

RecordScreenLogic::RecordScreenLogic(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)), audio_(endpointOf(services_, detached_), services_.audio) {
  // With no consent function the answer is always no, so a start ends before the recorder is
  // touched, and the call needs no null check later.
  if (!services_.askConsent) {
    services_.askConsent = [](QWidget*) -> QCoro::Task<bool> { co_return false; };
  }
}

RecordScreenLogic::~RecordScreenLogic() = default;

QString RecordScreenLogic::currentTeamId() const {
  return services_.teams ? services_.teams->selectedTeamId() : QString();
}

QString RecordScreenLogic::currentFolderId() const {
  if (services_.library && services_.library->selectedFolder()) return services_.library->selectedFolder()->id;
  return QString::fromLatin1(kRecentsFolderId);
}

// The captured id wins over the current one. If folder A was captured and the user then selects B,
// the recording still goes to A until the context is captured again. An empty captured id also
// counts as captured, since only an unset optional falls back.
QString RecordScreenLogic::getTeamId() const { return capturedTeamId_.value_or(currentTeamId()); }
QString RecordScreenLogic::getFolderId() const { return capturedFolderId_.value_or(currentFolderId()); }

void RecordScreenLogic::capture() {
  capturedTeamId_ = currentTeamId();
  capturedFolderId_ = currentFolderId();
}

// Only the first call has an effect. It also opens the gate for onLifecycleChanged(), which
// ignores everything until initialized_ is set.
void RecordScreenLogic::initLogic(QWidget* context) {
  if (initialized_) {
    logger().fine(QStringLiteral("RecordScreenLogic already initialized, skipping"));
    return;
  }
  initialized_ = true;
  context_ = context;
  capture();
  const QString folderName = services_.library && services_.library->selectedFolder()
                                 ? services_.library->selectedFolder()->name
                                 : QStringLiteral("Recents");
  logger().info(QStringLiteral("Initializing RecordScreenLogic - Team: ") + *capturedTeamId_ + QStringLiteral(", Folder: ") +
                *capturedFolderId_ + QStringLiteral(" (") + folderName + QStringLiteral(")"));
}

// Unlike initLogic(), this can be repeated to move the target to the current selection. A null
// context keeps the widget stored before.
void RecordScreenLogic::refreshCapturedContext(QWidget* context) {
  if (context) context_ = context;
  capture();
  logger().info(QStringLiteral("Refreshed captured context - Team: ") + *capturedTeamId_ + QStringLiteral(", Folder: ") +
                *capturedFolderId_);
}

QCoro::Task<> RecordScreenLogic::toggleRecording(QWidget* context) {
  // A second click while a start or a stop is under way is dropped, not queued.
  if (busy_ || !services_.recorder) co_return;
  QPointer<RecordScreenLogic> self(this);
  QPointer<QWidget> view(context);
  busy_ = true;
  // The token tells overlapping calls apart. A start takes 1 and clears busy_ itself once
  // recording; a stop clicked during its start sound takes 2 and sets busy_ again. When the start
  // ends, 1 no longer matches 2, so it leaves the flag to the stop.
  const quint64 token = ++busyToken_;
  if (services_.recorder->isRecording()) {
    try {
      auto stopping = stopRecording(context);
      // The outcome is awaited through the upload and the library refresh, so the toast comes at
      // the very end and over a view that may have closed meanwhile.
      const AudioService::StopOutcome outcome = co_await stopping;
      switch (outcome.kind) {
        case AudioService::StopOutcome::Kind::uploaded:
          toast(view, kSavedToast, false);
          break;
        case AudioService::StopOutcome::Kind::uploadFailed:
          // Logs the local copy if there is one, else the recorded path, else the word null.
          logger().warning(QStringLiteral("Recording kept on this machine: ") +
                           outcome.localCopy.value_or(outcome.path.value_or(QStringLiteral("null"))));
          toast(view, kSavedLocallyToast, true);
          break;
        case AudioService::StopOutcome::Kind::stopFailed:
        case AudioService::StopOutcome::Kind::noFile:
          toast(view, kSaveFailedToast, true);
          break;
      }
    } catch (const std::exception&) {
      toast(view, kSaveFailedToast, true);
    }
  } else {
    auto starting = startRecordingFlow(context);
    co_await starting;
  }
  // A stop may have begun while the start sound waited: it owns the flag now.
  if (self && busyToken_ == token) busy_ = false;
}

// The order matters: consent comes first, so a refusal leaves the timer and the microphone alone.
// Then the duration is reset, the recorder prepared and the recording started, each step only if
// the one before succeeded.
QCoro::Task<> RecordScreenLogic::startRecordingFlow(QWidget* context) {
  QPointer<RecordScreenLogic> self(this);
  QPointer<QWidget> view(context);
  auto asking = services_.askConsent(context);
  const bool consent = co_await asking;
  if (!self || !consent) co_return;
  services_.recorder->resetRecordingDuration();
  logger().info(QStringLiteral("Timer reset before starting new recording"));

  bool ready = false;
  // Failures are noted in a variable and handled after the try block, because C++ does not allow
  // co_await inside a catch handler and the dialogs must be awaited.
  bool micInUse = false;
  try {
    auto initializing = audio_.initRecorder();
    ready = co_await initializing;
  } catch (const MicrophoneInUseException&) {
    micInUse = true;
  }
  if (!self) co_return;
  if (micInUse) {
    logger().warning(QStringLiteral("Microphone in use by another app"));
    auto showing = showMicInUseDialog(view);
    co_await showing;
    co_return;
  }
  // A recorder that reports not ready, without throwing, is treated as lacking permission.
  if (!ready) {
    logger().warning(QStringLiteral("Permissions not granted, showing permission dialog"));
    auto showing = showPermissionDialog(view);
    co_await showing;
    co_return;
  }

  enum class Failure { none, micInUse, permission, other } failure = Failure::none;
  try {
    // The name carries the app clock's time in milliseconds, which tells one recording from the
    // next.
    const QString fileName = QStringLiteral("recording_") + QString::number(Clock::current().now().toMSecsSinceEpoch());
    auto starting = audio_.startRecording(fileName);
    co_await starting;
    if (!self) co_return;
    // Set only once the audio service has started, so a start that throws never makes the holder
    // report a recording.
    services_.recorder->setRecording(true);
    busy_ = false;  // from here a stop may come
    auto waiting = Clock::current().sleep(kStartSoundDelay);
    co_await waiting;
    if (!self) co_return;
    audio_.playSoundEffect(QString::fromLatin1(AudioService::kStartSound));
  } catch (const MicrophoneInUseException&) {
    logger().warning(QStringLiteral("Microphone in use by another app during recording start"));
    failure = Failure::micInUse;
  } catch (const std::exception& e) {
    const QString text = dynamic_cast<const AppException*>(&e) ? static_cast<const AppException&>(e).printed()
                                                                : QString::fromUtf8(e.what());
    logger().severe(QStringLiteral("Failed to start recording"), text);
    // The kind of failure is read from the error text, ignoring case: "Permission denied" leads to
    // the permission dialog, "Disk full" to the plain toast. An AppException supplies its text
    // through printed(), any other exception through what().
    if (text.toLower().contains(QLatin1String("permission"))) {
      logger().severe(QStringLiteral("Permission error during recording: ") + text);
      failure = Failure::permission;
    } else {
      failure = Failure::other;
    }
  }
  if (!self) co_return;
  if (failure == Failure::micInUse) {
    auto showing = showMicInUseDialog(view);
    co_await showing;
  } else if (failure == Failure::permission) {
    auto showing = showPermissionDialog(view);
    co_await showing;
  } else if (failure == Failure::other) {
    toast(view, kStartFailedToast, true);
  }
}

QCoro::Task<AudioService::StopOutcome> RecordScreenLogic::stopRecording(QWidget*) {
  QPointer<RecordScreenLogic> self(this);
  logger().info(QStringLiteral("Stopping recording"));
  // Both ids are copied before the first wait, so the upload and the later fetch use the same team
  // and folder even if the context is captured again in between.
  const QString teamId = getTeamId();
  const QString folderId = getFolderId();
  try {
    auto stopping = audio_.stopRecording(folderId, teamId);
    const AudioService::StopOutcome outcome = co_await stopping;
    // Even if this object is gone, the outcome is returned, so the waiting caller can still report
    // it.
    if (!self) co_return outcome;
    auto waiting = Clock::current().sleep(kStopSoundDelay);
    co_await waiting;
    if (!self) co_return outcome;
    audio_.playSoundEffect(QString::fromLatin1(AudioService::kStopSound));
    logger().fine(QStringLiteral("Recording stopped and uploaded successfully"));
    // Only an outcome that carries a file adds an entry. It appears in the library at once, ahead
    // of the fetch below, which comes after a short delay.
    if (outcome.file && services_.library) {
      logger().info(QStringLiteral("Adding uploaded file to library: ") + outcome.file->name);
      services_.library->addFile(*outcome.file);
    }
    // The holder goes on reporting a recording until the audio service has finished its stop and
    // the stop sound has been asked for.
    services_.recorder->setRecording(false);
    auto settling = Clock::current().sleep(kRefreshDelay);
    co_await settling;
    if (!self) co_return outcome;
    if (services_.library) {
      logger().info(QStringLiteral("Refreshing file list to show new recording"));
      auto fetching = services_.library->fetchFiles(teamId, folderId);
      co_await fetching;
    }
    co_return outcome;
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("Error in stop recording process"), QString::fromUtf8(e.what()));
    // Rethrown so that toggleRecording() can turn it into the save-failed toast.
    throw;
  }
}

// The holder is marked as paused only after the audio service has done it. A failure is logged and
// rethrown with the holder unchanged, and the view decides how to show it. resumeRecording()
// mirrors this.
QCoro::Task<> RecordScreenLogic::pauseRecording(QWidget*) {
  logger().info(QStringLiteral("Pausing recording"));
  try {
    auto pausing = audio_.pauseRecording();
    co_await pausing;
    if (services_.recorder) services_.recorder->setPaused(true);
    logger().info(QStringLiteral("Recording paused successfully"));
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("Error pausing recording"), QString::fromUtf8(e.what()));
    throw;
  }
}

QCoro::Task<> RecordScreenLogic::resumeRecording(QWidget*) {
  logger().info(QStringLiteral("Resuming recording"));
  try {
    auto resuming = audio_.resumeRecording();
    co_await resuming;
    if (services_.recorder) services_.recorder->setPaused(false);
    logger().info(QStringLiteral("Recording resumed successfully"));
  } catch (const std::exception& e) {
    logger().severe(QStringLiteral("Error resuming recording"), QString::fromUtf8(e.what()));
    throw;
  }
}

QCoro::Task<> RecordScreenLogic::cancelRecording(QWidget*) {
  QPointer<RecordScreenLogic> self(this);
  logger().info(QStringLiteral("Canceling recording without saving"));
  // The exception is kept until the holder has dropped its recording too; otherwise a failing
  // audio service would leave the holder counting. It is rethrown afterwards for the view.
  std::exception_ptr failure;
  try {
    auto canceling = audio_.cancelRecording();
    co_await canceling;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  // The holder needs the library's pending item store to cancel, so this step is skipped when
  // either of them is absent.
  if (services_.recorder && services_.library) services_.recorder->cancelRecording(services_.library->pendingItemStore());
  if (failure) {
    logger().severe(QStringLiteral("Error canceling recording"));
    std::rethrow_exception(failure);
  }
  logger().info(QStringLiteral("Recording canceled successfully"));
}

QCoro::Task<> RecordScreenLogic::showMicInUseDialog(QWidget* context) {
  // The view can be deleted while the microphone is being opened, which makes the caller's
  // QPointer null; then there is nowhere to show the dialog.
  if (!context) co_return;
  auto* ok = new DesktopModalActionButton(QStringLiteral("OK"));
  ok->setObjectName(QStringLiteral("micInUseOkButton"));
  ok->setOnPressed([ok] { DialogRoute::pop(ok, true); });
  auto showing = DesktopModal::show(
      context, QString::fromLatin1(kMicTitle),
      dialogText(QStringLiteral("The microphone is currently being used by another application. Please close the other "
                                "app and try again."),
                 QStringLiteral("micInUseText")),
      {ok});
  co_await showing;
}

QCoro::Task<> RecordScreenLogic::showPermissionDialog(QWidget* context) {
  QPointer<QWidget> view(context);
  QPointer<RecordScreenLogic> self(this);
  try {
    auto reading = audio_.getPermissionStatuses();
    const QMap<QString, bool> statuses = co_await reading;
    if (!view || !self) co_return;
    // The statuses are read afresh to choose the wording. A map without a microphone entry counts
    // as missing, while {"microphone": true} leads to the general text, as some other permission
    // must be the cause.
    const bool microphoneMissing = !statuses.value(QStringLiteral("microphone"), false);
    const QString title = microphoneMissing ? QStringLiteral("Microphone Access Required")
                                            : QStringLiteral("Permissions Required");
    const QString text = microphoneMissing
                             ? QStringLiteral("Vantrel needs access to your microphone to record audio. The microphone "
                                              "will only be used while you are recording.")
                             : QStringLiteral("Please ensure all required permissions are granted in Settings.");
    auto* cancel = new DesktopModalCancelButton();  // closes with no value
    cancel->setObjectName(QStringLiteral("recorderPermissionCancelButton"));
    auto* settings = new DesktopModalActionButton(QStringLiteral("Settings"));
    settings->setObjectName(QStringLiteral("recorderPermissionSettingsButton"));
    settings->setOnPressed([settings] { DialogRoute::pop(settings, true); });
    DesktopModal::ShowOptions options;
    options.barrierDismissible = true;
    auto showing = DesktopModal::show(view, title, dialogText(text, QStringLiteral("recorderPermissionText")),
                                      {cancel, settings}, options);
    const QVariant answer = co_await showing;
    if (!self) co_return;
    // Only the Settings button closes with true. Cancel gives no value, so the type is checked
    // first, and the settings open on an explicit choice alone.
    if (answer.typeId() == QMetaType::Bool && answer.toBool() && services_.permissions) {
      auto opening = services_.permissions->openSystemSettings(QStringLiteral("microphone"));
      const std::optional<QString> instead = co_await opening;
      // A text in the answer is shown as an error toast; an empty optional needs no message.
      if (instead && view) showToast(view, *instead, ToastOptions{.isError = true});
    }
  } catch (const std::exception& e) {
    if (view) showToast(view, QString::fromLatin1(kStartFailedToast) + QStringLiteral(": ") + QString::fromUtf8(e.what()),
                        ToastOptions{.isError = true});
  }
}

// Leaving the foreground is only logged, and a recording goes on. On return the holder first
// handles the resume by itself, then is matched to what the runner reports.
QCoro::Task<> RecordScreenLogic::onLifecycleChanged(Qt::ApplicationState state) {
  if (!initialized_ || !services_.recorder) co_return;
  if (state != Qt::ApplicationActive) {
    logger().fine(QStringLiteral("App lifecycle changed to ") + QString::number(int(state)));
    co_return;
  }
  QPointer<RecordScreenLogic> self(this);
  logger().fine(QStringLiteral("App lifecycle resumed - synchronizing recorder state"));
  services_.recorder->handleLifecycleResume();
  auto asking = audio_.queryRecorderRuntimeState();
  const std::optional<RecorderRuntimeState> native = co_await asking;
  if (!self) co_return;
  // A runner that cannot tell leaves the holder as it is: taking that for
  // "not recording" would end a running recording's count.
  if (native) services_.recorder->synchronizeFromNativeState(native->isPaused, native->isRecording);
}

// The destructor does not call this, so the owner has to, as RecordScreen does in its own
// destructor.
void RecordScreenLogic::dispose() { audio_.dispose(); }

}  // namespace app
