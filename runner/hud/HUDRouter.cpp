/*
 * Routes calls about the floating panels to the right panel object and reports user actions back
 * through send_. One dictation panel is made on demand and kept. Each recording type has a current
 * slot and a leaving slot: showing fills the current one, and hiding either destroys the panel or
 * moves it to the leaving slot to finish there. Panel callbacks hold a QPointer to the router and
 * do nothing once it is gone.
 */
#include "runner/hud/HUDRouter.h"

#include "runner/support/RunnerLog.h"

#include <QPointer>

namespace runner {

namespace {

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// The words of each recording panel in log lines and method names.
struct PanelWords {
  const char* lower;  // "screen recording"
  const char* title;  // "Screen recording"
  const char* camel;  // "ScreenRecording"
};

// Any type other than audioRecording gets the screen words; slot(), leavingSlot() and
// recordingHUD() choose the same way, so the four must change together.
PanelWords words(RecordingType type) {
  return type == RecordingType::audioRecording ? PanelWords{"audio recording", "Audio recording", "AudioRecording"}
                                               : PanelWords{"screen recording", "Screen recording", "ScreenRecording"};
}

}  // namespace

HUDRouter::HUDRouter(RecordingHUDFactory makeRecordingHUD, DictationHUDFactory makeDictationHUD, Send send)
    : makeRecordingHUD_(std::move(makeRecordingHUD)),
      makeDictationHUD_(std::move(makeDictationHUD)),
      send_(std::move(send)) {}

// The leaving panels need no clearing here, since hideRecordingHUD() took away their callbacks
// when it moved them.
HUDRouter::~HUDRouter() {
  // Panels that outlive nothing must not call back into a router that is gone.
  for (auto* hud : {screen_.get(), audio_.get()}) {
    if (hud) {
      hud->onClose = nullptr;
      hud->onStop = nullptr;
    }
  }
  if (dictation_) dictation_->onStop = nullptr;
}

DictationHUD& HUDRouter::dictation() {
  if (!dictation_) {
    dictation_ = makeDictationHUD_();
    dictation_->onStop = [router = QPointer<HUDRouter>(this)] {
      if (!router) return;
      consoleLine(QStringLiteral("🎯 Stop dictation requested from HUD"));
      router->send_(QStringLiteral("stopDictation"), QVariant());
    };
  }
  return *dictation_;
}

void HUDRouter::preloadDictationHUD() {
  consoleLine(QStringLiteral("🔄 Preloading dictation HUD for instant response..."));
  QMetaObject::invokeMethod(
      this,
      [this] {
        // The dictation() call inside this log expression is what makes the panel, so the line
        // cannot be dropped as mere logging. It runs from the event loop, after
        // preloadDictationHUD() has returned.
        consoleLine(QStringLiteral("✅ Dictation HUD preloaded: ") + dictation().description());
      },
      Qt::QueuedConnection);
}

void HUDRouter::showDictationHUD(bool offsetForRecording) {
  consoleLine(QStringLiteral("🎯 Showing dictation HUD, offsetForRecording: ") + boolText(offsetForRecording));
  DictationHUD& hud = dictation();
  consoleLine(QStringLiteral("🎯 HUD instance created: ") + hud.description());
  hud.showHUD(offsetForRecording);
}

void HUDRouter::hideDictationHUD() {
  consoleLine(QStringLiteral("🎯 Hiding dictation HUD"));
  // Like every call through dictation(), this makes the panel first if there is none yet.
  dictation().hideHUD();
}

void HUDRouter::updateDictationRecordingState(bool recording) {
  // The panel's clock runs from show to hide; nothing else to do.
  consoleLine(QStringLiteral("🎯 Updating dictation recording state: ") + boolText(recording));
}

void HUDRouter::updateDictationProcessingState(bool processing) {
  consoleLine(QStringLiteral("🎯 Updating dictation processing state: ") + boolText(processing));
  dictation().updateProcessingState(processing);
}

void HUDRouter::updateDictationTranscriptionText(const QString& text) { dictation().updateTranscriptionText(text); }

std::unique_ptr<RecordingHUD>& HUDRouter::slot(RecordingType type) {
  return type == RecordingType::audioRecording ? audio_ : screen_;
}

std::unique_ptr<RecordingHUD>& HUDRouter::leavingSlot(RecordingType type) {
  return type == RecordingType::audioRecording ? leavingAudio_ : leavingScreen_;
}

RecordingHUD* HUDRouter::recordingHUD(RecordingType type) const {
  return type == RecordingType::audioRecording ? audio_.get() : screen_.get();
}

void HUDRouter::showRecordingHUD(RecordingType type, std::optional<qint64> recordingStartTimeMs) {
  // A missing start time is logged as 0, but the panel itself receives the empty optional.
  consoleLine(QStringLiteral("🎯 Showing %1 HUD with start time: %2")
                  .arg(QLatin1String(words(type).lower))
                  .arg(recordingStartTimeMs.value_or(0)));
  auto& held = slot(type);
  // The panel being replaced tells nobody when it closes later; it is not hidden.
  if (held) held->onClose = nullptr;
  // An earlier panel of this type may still be showing the end of its upload; it is hidden and
  // destroyed before the new one appears.
  if (auto& leaving = leavingSlot(type)) {
    leaving->hide();
    leaving.reset();
  }
  auto hud = makeRecordingHUD_(type);
  hud->onClose = [router = QPointer<HUDRouter>(this), type] {
    if (router) router->handleRecordingHUDClosed(type);
  };
  hud->onStop = [router = QPointer<HUDRouter>(this), type] {
    if (router) router->stopRecordingFromHUD(type);
  };
  // The assignment destroys the panel that was held. The callbacks are set and the slot is filled
  // before show(), so anything show() triggers already finds the new panel through recordingHUD().
  held = std::move(hud);
  held->show(recordingStartTimeMs);
}

void HUDRouter::hideRecordingHUD(RecordingType type) {
  consoleLine(QStringLiteral("🎯 Hiding %1 HUD").arg(QLatin1String(words(type).lower)));
  auto& held = slot(type);
  // The app lets the panel go as soon as its stop returns, when the upload
  // has just ended or is about to: the end is still shown.
  if (held && held->finishOnItsOwn()) {
    held->onClose = nullptr;
    held->onStop = nullptr;
    leavingSlot(type) = std::move(held);
    return;
  }
  if (held) held->hide();
  held.reset();
}

void HUDRouter::showFinishingProgress(double fraction) {
  // Only an audio-only recording has a mixdown.
  if (auto* hud = recordingHUD(RecordingType::audioRecording)) hud->showFinishingProgress(fraction);
}

void HUDRouter::updateRecordingState(RecordingType type, bool recording) {
  consoleLine(QStringLiteral("🎯 Updating %1 state: ").arg(QLatin1String(words(type).lower)) + boolText(recording));
  if (auto* hud = recordingHUD(type)) hud->updateRecordingState(recording);
}

void HUDRouter::showUploadProgress(RecordingType type) {
  consoleLine(QStringLiteral("🎯 Showing %1 upload progress").arg(QLatin1String(words(type).lower)));
  if (auto* hud = recordingHUD(type)) hud->showUploadProgress();
}

void HUDRouter::hideUploadProgress(RecordingType type) {
  consoleLine(QStringLiteral("🎯 Hiding %1 upload progress").arg(QLatin1String(words(type).lower)));
  if (auto* hud = recordingHUD(type)) hud->hideUploadProgress();
}

void HUDRouter::completeUpload(RecordingType type) {
  consoleLine(QStringLiteral("🎯 Completing %1 upload").arg(QLatin1String(words(type).lower)));
  if (auto* hud = recordingHUD(type)) hud->completeUpload();
}

void HUDRouter::stopRecordingFromHUD(RecordingType type) {
  consoleLine(QStringLiteral("🎯 Stop %1 requested from HUD").arg(QLatin1String(words(type).lower)));
  // For an audio recording this sends "stopAudioRecording". The panel is left as it is; hiding it
  // takes a separate call.
  send_(QStringLiteral("stop%1").arg(QLatin1String(words(type).camel)), QVariant());
}

void HUDRouter::handleRecordingHUDClosed(RecordingType type) {
  const auto w = words(type);
  consoleLine(QStringLiteral("🎯 %1 HUD closed by user").arg(QLatin1String(w.title)));
  send_(QStringLiteral("on%1HUDClosed").arg(QLatin1String(w.camel)), QVariant());
  // The panel is inside its own close: it goes once that has returned.
  if (auto& held = slot(type)) {
    // release() empties the slot at once, so recordingHUD() returns null from here on, while the
    // panel itself lives until the queued call has run. The shared_ptr makes the lambda copyable,
    // which a unique_ptr capture would not. If the router goes first, Qt discards the queued call
    // and the panel is destroyed with it.
    QMetaObject::invokeMethod(
        this, [doomed = std::shared_ptr<RecordingHUD>(held.release())] {}, Qt::QueuedConnection);
  }
}

}  // namespace runner
