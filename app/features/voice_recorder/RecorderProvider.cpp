/*
 * Keeps the recording's state and time in step with events from the native recorder, calls from
 * the app and presses on a Live Activity. Time is not counted in ticks: it is the sum of finished
 * segments plus the clock's distance from the start of the open one. Native calls enter through
 * one handler per engine, which passes them to the current provider; there they change the state,
 * run an action or update a pending item. Wrongly typed arguments throw, and the handler answers
 * with an error.
 */
#include "features/voice_recorder/RecorderProvider.h"

#include "engine/ChannelNames.h"
#include "engine/MethodChannel.h"
#include "features/pending/PendingItemStore.h"
#include "features/voice_recorder/LiveActivitiesService.h"
#include "native/UploadServiceChannelHandler.h"
#include "services/SentryService.h"
#include "services/models/ChannelAnswerReader.h"
#include "utils/Logger.h"

#include <QJsonObject>

#include <stdexcept>

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("RecorderProvider"));
  return instance;
}

// Shared by all providers, since the handler may outlive any one of them. As installedOn is a
// QPointer, a destroyed engine reads as null and a new one at the same address still gets its
// handler.
struct ClassState {
  QPointer<RecorderProvider> current;
  // The engine the handler sits on; a new engine (tests) gets it again.
  QPointer<engine::BinaryMessenger> installedOn;
};

ClassState& classState() {
  static ClassState state;
  return state;
}

void breadcrumb(QString message, QJsonObject data = {}) {
  auto adding = SentryService::addBreadcrumb(QStringLiteral("recording"), std::move(data), std::move(message));
  Q_UNUSED(adding);
}

// Absent or null: none; text: the text; anything else fails the call.
std::optional<QString> textOf(const QVariantMap& arguments, const char* key) {
  const QVariant value = arguments.value(QLatin1String(key));
  if (!value.isValid() || value.isNull()) return std::nullopt;
  if (value.typeId() != QMetaType::QString) {
    throw std::invalid_argument(std::string("recorder event: \"") + key + "\" is not text");
  }
  return value.toString();
}

// No arguments gives an empty map, in which textOf finds every key absent; a list or a bare text
// throws and is answered with INVALID_ARGUMENTS.
QVariantMap argumentsOf(const engine::MethodCall& call) {
  if (!call.arguments.isValid() || call.arguments.isNull()) return {};
  if (call.arguments.typeId() != QMetaType::QVariantMap) throw std::invalid_argument("recorder event: arguments are not a map");
  return call.arguments.toMap();
}

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

RecorderProvider::RecorderProvider(PendingItemStore& pendingItems, const engine::BinaryMessenger::Endpoint* messenger,
                                   UploadServiceChannelHandler* uploadChannel, QObject* parent)
    : QObject(parent), pending_(pendingItems), messenger_(messenger) {
  (void)LiveActivitiesService::instance();
  classState().current = this;
  if (messenger_) installHandler(*messenger_);
  if (uploadChannel) connect(uploadChannel, &UploadServiceChannelHandler::timerResetChanged, this, &RecorderProvider::onTimerReset);
}

RecorderProvider::~RecorderProvider() {
  ticker_.cancel();
  // Only the instance in charge clears the entry, so an older provider destroyed late does not cut
  // off its successor. A QPointer turns null by itself only in QObject's destructor, after this
  // class's members are gone.
  if (classState().current == this) classState().current = nullptr;
}

RecorderProvider* RecorderProvider::current() { return classState().current.data(); }

void RecorderProvider::installHandler(const engine::BinaryMessenger::Endpoint& messenger) {
  ClassState& state = classState();
  // A second provider on the same engine reuses the handler, which looks up current() at each call
  // and holds no provider itself.
  if (state.installedOn == &messenger.messenger()) return;
  state.installedOn = &messenger.messenger();
  const engine::MethodChannel channel(messenger, QString::fromLatin1(engine::channels::kRecorderEvents));
  channel.setMethodCallHandler([](const engine::MethodCall& call, const engine::MethodResult& result) {
    RecorderProvider* instance = current();
    if (!instance) {
      logger().warning(QStringLiteral("⚠️ RecorderProvider instance missing for native event"));
      result.success();
      return;
    }
    // The values are parameters because those are copied into the coroutine's frame; captures
    // would stay in the lambda object, which is gone after this statement. The answer is sent only
    // when the awaited action has finished.
    [](QPointer<RecorderProvider> target, engine::MethodCall c, engine::MethodResult r) -> QCoro::Task<> {
      try {
        auto handling = target->handleNativeCall(c);
        co_await handling;
        r.success();
      } catch (const std::exception& e) {
        logger().warning(QStringLiteral("⚠️ Failed to apply recorder event: ") + c.method, QString::fromUtf8(e.what()));
        r.error(QStringLiteral("INVALID_ARGUMENTS"), QString::fromUtf8(e.what()));
      }
    }(instance, call, result);
  });
}

// With 65000 ms accrued and a segment opened 2300 ms ago this gives 67300 ms. Without an open
// segment, as during a pause, the value stands still.
std::chrono::milliseconds RecorderProvider::elapsed() const {
  std::chrono::milliseconds total = accrued_;
  if (segmentStart_) total += std::chrono::milliseconds(segmentStart_->msecsTo(Clock::current().now()));
  return total;
}

// Cuts the time to whole seconds, 67300 ms to 67, and an unforced call stays silent while that
// number is unchanged. The pending item is updated only while recording, so the reset to 0 after a
// stop does not reach it.
void RecorderProvider::emitDurationUpdate(bool force, bool notifyListenersToo) {
  const int seconds = int(std::chrono::duration_cast<std::chrono::seconds>(elapsed()).count());
  if (!force && seconds == elapsedSeconds_) return;
  elapsedSeconds_ = seconds;
  if (isRecording_) pending_.updateActiveRecordingDuration(std::chrono::seconds(seconds), activeRecordingId_);
  if (notifyListenersToo) emit changed();
}

// Can be called while already ticking: the old timer is cancelled and an open segment keeps its
// start, so no time is lost. The forced update tells listeners at once, not a second later.
void RecorderProvider::startTicker() {
  ticker_.cancel();
  if (!segmentStart_) segmentStart_ = Clock::current().now();
  QPointer<RecorderProvider> self(this);
  ticker_ = Clock::current().repeating(kTick, [self] {
    if (self) self->emitDurationUpdate(false, true);
  });
  emitDurationUpdate(true, true);
}

void RecorderProvider::stopTicker() { ticker_.cancel(); }

void RecorderProvider::finalizeActiveSegment() {
  if (!segmentStart_) return;
  accrued_ += std::chrono::milliseconds(segmentStart_->msecsTo(Clock::current().now()));
  segmentStart_.reset();
}

// Counts again from zero. A running recording gets a new segment starting now, a paused or stopped
// one gets none. The choice reads both flags, so callers must set them first.
void RecorderProvider::resetAccruedDuration() {
  accrued_ = std::chrono::milliseconds(0);
  if (isRecording_ && !isPaused_) {
    segmentStart_ = Clock::current().now();
  } else {
    segmentStart_.reset();
  }
}

void RecorderProvider::resetRecordingDuration() {
  logger().info(QStringLiteral("⏱️ Resetting recording duration"));
  resetAccruedDuration();
  emitDurationUpdate(true, true);
  emit changed();
}

// Setting the state it already has changes nothing, so a repeated start keeps the time. The flag
// changes before the time is reset, because resetAccruedDuration opens a segment only for a
// running recording.
void RecorderProvider::setRecording(bool value, bool preserveDuration) {
  if (value == isRecording_) {
    logger().fine(QStringLiteral("setRecording(") + boolText(value) + QStringLiteral(") called but already in that state, ignoring"));
    return;
  }
  isRecording_ = value;
  if (value) {
    if (!preserveDuration) resetAccruedDuration();
    if (!segmentStart_) segmentStart_ = Clock::current().now();
    isPaused_ = false;
    startTicker();
    emitDurationUpdate(true);
    emit changed();
    logger().fine(QStringLiteral("🎙️ Recording started"));
    breadcrumb(QStringLiteral("Recording started"));
  } else {
    finalizeActiveSegment();
    stopTicker();
    isPaused_ = false;
    resetRecordingDuration();
  }
}

// Ignored when nothing is recording. A pause closes the open segment and a resume starts one from
// now, so the break is not counted: 10 s recorded, 5 s paused and 3 s more give 13 s.
void RecorderProvider::setPaused(bool value) {
  if (!isRecording_) return;
  isPaused_ = value;
  if (value) {
    finalizeActiveSegment();
    stopTicker();
    logger().fine(QStringLiteral("⏸️ Recording paused"));
  } else {
    segmentStart_ = Clock::current().now();
    startTicker();
    logger().fine(QStringLiteral("▶️ Recording resumed"));
  }
  emitDurationUpdate(true);
  emit changed();
  breadcrumb(value ? QStringLiteral("Recording paused") : QStringLiteral("Recording resumed"),
             QJsonObject{{"duration_seconds", elapsedSeconds_}});
}

// Ticks missed in the background cost nothing, as elapsed() reads the clock and the restarted
// ticker reports at once. A paused recording stays without a ticker.
void RecorderProvider::handleLifecycleResume() {
  if (!isRecording_ || isPaused_) return;
  if (!segmentStart_) segmentStart_ = Clock::current().now();
  startTicker();
}

// Takes the native state as the truth. A recording not yet known here starts from zero and is then
// paused if the native one is; a known one keeps its time. With nothing recording, leftover time
// is cleared.
void RecorderProvider::synchronizeFromNativeState(bool isPaused, bool isRecording) {
  if (isRecording) {
    handleLifecycleResume();
    if (!isRecording_) setRecording(true);
    if (isPaused == isPaused_) {
      emitDurationUpdate(true, true);
    } else {
      setPaused(isPaused);
    }
    return;
  }
  if (isRecording_ || isPaused_) {
    setRecording(false);
  } else if (elapsedSeconds_ != 0) {
    resetRecordingDuration();
  }
}

// The id is copied first because it is cleared before the item is removed. Both flags go down
// before the reset, so no new segment opens and the zero is not written to the item.
void RecorderProvider::cancelRecording(PendingItemStore& pendingItems) {
  const std::optional<QString> id = activeRecordingId_;
  isRecording_ = false;
  isPaused_ = false;
  activeRecordingId_.reset();
  stopTicker();
  finalizeActiveSegment();
  resetRecordingDuration();
  if (id) {
    pendingItems.removePendingItem(*id);
    logger().fine(QStringLiteral("Removed pending item for canceled recording: ") + *id);
  }
  emit changed();
  logger().fine(QStringLiteral("Recording canceled"));
  breadcrumb(QStringLiteral("Recording canceled"), id ? QJsonObject{{"removedFileId", *id}} : QJsonObject{});
}

void RecorderProvider::onTimerReset() {
  logger().info(QStringLiteral("🔄 Timer reset notification received"));
  if (isRecording_) {
    logger().fine(QStringLiteral("⏳ Ignoring timer reset while actively recording"));
    return;
  }
  resetRecordingDuration();
}

QCoro::Task<> RecorderProvider::handleNativeCall(engine::MethodCall call) {
  const QVariantMap arguments = argumentsOf(call);
  if (call.method == QLatin1String("stateChanged")) {
    handleStateChanged(arguments);
  } else if (call.method == QLatin1String("liveActivityAction")) {
    const std::optional<QString> text = textOf(arguments, "action");
    logger().info(QStringLiteral("🏝️ Live Activity action from native: ") + text.value_or(QStringLiteral("null")));
    const std::optional<RecordingAction> action = text ? recordingActionFromString(*text) : std::nullopt;
    if (action) {
      auto acting = handleLiveActivityAction(*action);
      co_await acting;
    }
  } else if (call.method == QLatin1String("recordingEntryUpdate")) {
    handleRecordingEntryUpdate(arguments);
  } else {
    logger().fine(QStringLiteral("Unhandled native recorder method: ") + call.method);
  }
}

void RecorderProvider::handleStateChanged(const QVariantMap& arguments) {
  // All four texts are read before anything changes, so a wrongly typed one throws with the state
  // untouched.
  const QString state = textOf(arguments, "state").value_or(QString());
  const std::optional<QString> message = textOf(arguments, "message");
  const std::optional<QString> backupPath = textOf(arguments, "backupPath");
  const std::optional<QString> code = textOf(arguments, "code");
  const auto stopped = [this] {
    if (isRecording_) {
      setRecording(false);
    } else {
      resetRecordingDuration();
    }
  };
  if (state == QLatin1String("started")) {
    if (isRecording_) {
      handleLifecycleResume();
    } else {
      setRecording(true);
    }
  } else if (state == QLatin1String("paused")) {
    // setPaused does nothing unless a recording runs, so a pause reported for one not known here
    // first makes it known, without clearing the accrued time.
    if (!isRecording_) setRecording(true, true);
    setPaused(true);
  } else if (state == QLatin1String("resumed")) {
    if (!isRecording_) setRecording(true, true);
    setPaused(false);
  } else if (state == QLatin1String("stopped")) {
    stopped();
  } else if (state == QLatin1String("stopped_with_error")) {
    logger().warning(QStringLiteral("Recording stopped with error: ") + message.value_or(QStringLiteral("null")) +
                     QStringLiteral(" (backup: ") + backupPath.value_or(QStringLiteral("null")) + QStringLiteral(")"));
    stopped();
  } else if (state == QLatin1String("error")) {
    // These two codes roll the state back: an unsupported pause returns to running, a failed start
    // to stopped. Other errors, and those without a code, are logged and leave the state alone.
    if (code == QStringLiteral("pause_unsupported") && isPaused_) {
      setPaused(false);
    } else if (code == QStringLiteral("start_failed") && isRecording_) {
      setRecording(false);
    }
    logger().severe(QStringLiteral("Recorder error from native layer: ") + message.value_or(QStringLiteral("null")));
  } else {
    logger().fine(QStringLiteral("Ignoring unknown recorder state: ") + state);
  }
}

QCoro::Task<> RecorderProvider::callRecorder(QString method) {
  if (!messenger_) throw std::runtime_error("no runner to reach");
  const engine::MethodChannel channel(*messenger_, QString::fromLatin1(engine::channels::kVoiceRecorder));
  auto calling = channel.call(method);
  const engine::MethodResponse answer = co_await calling;
  if (!answer.isSuccess()) {
    throw std::runtime_error((method + QStringLiteral(" failed: ") +
                              (answer.isError() ? answer.code : QStringLiteral("not implemented"))).toStdString());
  }
}

// A press that does not fit the state, such as Pause on a paused recording, is dropped silently.
// Standard exceptions from the callback or the runner end here, so the native call is answered
// with success even then.
QCoro::Task<> RecorderProvider::handleLiveActivityAction(RecordingAction action) {
  QPointer<RecorderProvider> self(this);
  logger().info(QStringLiteral("🏝️ Live Activity action received: ") + toString(action));
  // Each action: when it applies, its callback, and the runner's method without one.
  struct Route {
    bool applies;
    const char* name;
    const Callback* callback;
    const char* method;
  };
  const Route route = action == RecordingAction::pause    ? Route{isRecording_ && !isPaused_, "Pause", &onPauseRequested_, "pauseRecording"}
                      : action == RecordingAction::resume ? Route{isRecording_ && isPaused_, "Resume", &onResumeRequested_, "resumeRecording"}
                                                          : Route{isRecording_, "Stop", &onStopRequested_, "stopMultipartRecording"};
  if (!route.applies) co_return;
  const QString name = QString::fromLatin1(route.name);
  try {
    logger().info(QStringLiteral("🏝️ %1 requested from Live Activity").arg(name));
    if (!*route.callback) {
      logger().warning(QStringLiteral("🏝️ No on%1Requested callback, falling back to direct native call").arg(name));
      auto calling = callRecorder(QString::fromLatin1(route.method));
      co_await calling;
    } else {
      logger().info(QStringLiteral("🏝️ Triggering on%1Requested callback").arg(name));
      const Callback callback = *route.callback;  // the sheet may clear it meanwhile
      auto calling = callback();
      co_await calling;
    }
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("🏝️ Failed to execute Live Activity action: "), QString::fromUtf8(e.what()));
    // The provider may be gone after the wait, hence self. A failed stop still ends the recording
    // here and clears its time; a failed pause or resume is only logged.
    if (self && action == RecordingAction::stop && self->isRecording_) self->setRecording(false);
  }
}

void RecorderProvider::handleRecordingEntryUpdate(const QVariantMap& arguments) {
  const std::optional<QString> event = textOf(arguments, "event");
  const std::optional<QString> fileId = textOf(arguments, "fileId");
  if (!event || !fileId) {
    logger().warning(QStringLiteral("⚠️ Invalid recordingEntryUpdate: missing event or fileId"));
    return;
  }
  logger().info(QStringLiteral("📥 Pending item update: ") + *event + QStringLiteral(" for fileId: ") + *fileId);
  if (*event == QLatin1String("started")) {
    PendingItem item;
    item.id = *fileId;
    item.type = PendingItemType::recording;
    item.displayName = textOf(arguments, "fileName").value_or(QStringLiteral("Recording"));
    item.teamId = textOf(arguments, "teamId").value_or(QString());
    item.folderId = textOf(arguments, "folderId").value_or(QStringLiteral("recents"));
    item.createdAt = IsoDateTime::now();
    item.state = PendingItemState::active;
    item.retryCount = 0;
    // From here duration updates pass this id to the store. The texts above are read first, so a
    // malformed event throws before the id or the store changes.
    activeRecordingId_ = *fileId;
    pending_.addPendingItem(item);
  } else if (*event == QLatin1String("stopped")) {
    activeRecordingId_.reset();
    pending_.updatePendingItemState(*fileId, PendingItemState::uploading);
  } else if (*event == QLatin1String("uploadProgress")) {
    const QVariant progress = arguments.value(QStringLiteral("progress"));
    PendingItemStore::PendingItemUpdate update;
    // Progress may be absent: the item then moves to uploading with none given. Anything but a
    // number throws before the store is called.
    if (progress.isValid() && !progress.isNull()) {
      if (!ChannelAnswerReader::isNumber(progress)) throw std::invalid_argument("recorder event: \"progress\" is not a number");
      update.progress = progress.toDouble();
    }
    pending_.updatePendingItemState(*fileId, PendingItemState::uploading, update);
  } else if (*event == QLatin1String("uploadComplete")) {
    pending_.updatePendingItemState(*fileId, PendingItemState::processing);
  } else if (*event == QLatin1String("uploadFailed")) {
    PendingItemStore::PendingItemUpdate update;
    update.error = textOf(arguments, "error");
    update.localBackupPath = textOf(arguments, "localBackupPath");
    pending_.updatePendingItemState(*fileId, PendingItemState::failed, update);
  } else {
    logger().fine(QStringLiteral("Unknown pending item event: ") + *event);
  }
}

}  // namespace app
