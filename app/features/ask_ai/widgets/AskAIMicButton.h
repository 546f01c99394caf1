#pragma once

#include "features/dictation/DictationProvider.h"
#include "utils/ClockTimer.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QPointer>

#include <functional>

namespace app {

class ProgressRing;

// Dictates a question through the dictation holder: idle shows a microphone
// (tap: start), listening a red circle with a stop sign (tap: stop), the
// other states a spinner. Each state is reported to the owner; the text,
// once transcribed, goes to the owner's transcript callback. A 15-second
// watchdog on the app clock takes a stuck "processing" back to idle.
// UI thread only; the holder outlives the button.
class AskAIMicButton : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kSize = 28;
  static constexpr std::chrono::seconds kProcessingTimeout{15};

  AskAIMicButton(DictationProvider& dictation, std::function<void(const QString&)> onTranscript,
                 std::function<void(DictationState)> onState, QWidget* parent = nullptr);
  ~AskAIMicButton() override;

  DictationState state() const { return state_; }
  bool isSubscribed() const { return bool(subscription_); }
  bool watchdogArmed() const { return watchdog_.isActive(); }
  // What the tap does now: start from idle, stop from listening, else nothing.
  void tap();

  QSize sizeHint() const override { return QSize(kSize, kSize); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QCoro::Task<> start();
  QCoro::Task<> stop();
  // The first step of start and stop: no watchdog change.
  void enter(DictationState state);
  void updateState(DictationState state);
  void forceResetToIdle();
  void subscribe();
  void unsubscribe();
  void onDictationChanged();

  DictationProvider& dictation_;
  std::function<void(const QString&)> onTranscript_;
  std::function<void(DictationState)> onState_;
  DictationState state_ = DictationState::idle;
  QMetaObject::Connection subscription_;
  ClockTimer watchdog_;
  ProgressRing* spinner_ = nullptr;
};

}  // namespace app
