#pragma once

#include "engine/BinaryMessenger.h"
#include "engine/MethodCall.h"
#include "engine/MethodResult.h"
#include "features/voice_recorder/RecordingAction.h"
#include "utils/Clock.h"

#include <QCoroTask>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <functional>
#include <optional>

namespace app {

class PendingItemStore;
class UploadServiceChannelHandler;

// The voice recorder's state holder: whether a recording runs and is paused,
// and its time counted over segments (a pause ends one, a resume opens the
// next), told to listeners about once a second. The last one made answers
// the class-wide handler of "io.vantrel.app.recorder_events", where a native
// recorder reports its state, actions pressed outside the app and library
// entries; the handler is installed once per engine. Time and the ticker
// run on the app clock. UI thread only.
class RecorderProvider : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::seconds kTick{1};
  using Callback = std::function<QCoro::Task<>()>;

  // `pendingItems`: the library's, which hold the recording's item. Without a
  // messenger no handler is installed; without the upload channel no timer
  // reset arrives.
  explicit RecorderProvider(PendingItemStore& pendingItems, const engine::BinaryMessenger::Endpoint* messenger = nullptr,
                            UploadServiceChannelHandler* uploadChannel = nullptr, QObject* parent = nullptr);
  ~RecorderProvider() override;

  bool isRecording() const { return isRecording_; }
  bool isPaused() const { return isPaused_; }
  int elapsedSeconds() const { return elapsedSeconds_; }
  std::chrono::milliseconds elapsed() const;
  const std::optional<QString>& activeRecordingId() const { return activeRecordingId_; }

  void setRecording(bool value, bool preserveDuration = false);
  void setPaused(bool value);
  void resetRecordingDuration();
  // Restarts the ticker after the app came back.
  void handleLifecycleResume();
  void synchronizeFromNativeState(bool isPaused, bool isRecording);
  // Drops the recording and its pending item.
  void cancelRecording(PendingItemStore& pendingItems);

  // Set by a sheet that runs the recording; empty clears.
  void setOnStopRequested(Callback callback) { onStopRequested_ = std::move(callback); }
  void setOnPauseRequested(Callback callback) { onPauseRequested_ = std::move(callback); }
  void setOnResumeRequested(Callback callback) { onResumeRequested_ = std::move(callback); }

  // The instance the channel handler serves, if any.
  static RecorderProvider* current();
  // Applies one "io.vantrel.app.recorder_events" call; raises
  // std::invalid_argument for arguments of the wrong type.
  QCoro::Task<> handleNativeCall(engine::MethodCall call);

 signals:
  void changed();

 private:
  void emitDurationUpdate(bool force = false, bool notifyListenersToo = false);
  void startTicker();
  void stopTicker();
  void finalizeActiveSegment();
  void resetAccruedDuration();
  void onTimerReset();
  void handleStateChanged(const QVariantMap& arguments);
  QCoro::Task<> handleLiveActivityAction(RecordingAction action);
  void handleRecordingEntryUpdate(const QVariantMap& arguments);
  QCoro::Task<> callRecorder(QString method);
  static void installHandler(const engine::BinaryMessenger::Endpoint& messenger);

  PendingItemStore& pending_;
  const engine::BinaryMessenger::Endpoint* messenger_;
  bool isRecording_ = false;
  bool isPaused_ = false;
  int elapsedSeconds_ = 0;
  std::optional<QDateTime> segmentStart_;
  std::chrono::milliseconds accrued_{0};
  ClockTimer ticker_;
  std::optional<QString> activeRecordingId_;
  Callback onStopRequested_;
  Callback onPauseRequested_;
  Callback onResumeRequested_;
};

}  // namespace app
