#pragma once

#include "runner/hud/DictationHUD.h"
#include "runner/hud/RecordingHUD.h"

#include <QObject>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace runner {

// Stands between the window-control channel and the floating panels: which
// panel each call reaches, when recording panels are made, replaced and
// dropped, and what the app hears when a panel closes or a stop is asked
// for. The dictation panel is made by the first dictation call and kept.
// Thread: main thread.
class HUDRouter : public QObject {
  Q_OBJECT

 public:
  using RecordingHUDFactory = std::function<std::unique_ptr<RecordingHUD>(RecordingType)>;
  using DictationHUDFactory = std::function<std::unique_ptr<DictationHUD>()>;
  // A call to the app on the window-control channel; fire and forget.
  using Send = std::function<void(const QString& method, const QVariant& arguments)>;

  HUDRouter(RecordingHUDFactory makeRecordingHUD, DictationHUDFactory makeDictationHUD, Send send);
  ~HUDRouter() override;

  // Dictation panel.
  void preloadDictationHUD();
  void showDictationHUD(bool offsetForRecording);
  void hideDictationHUD();
  void updateDictationRecordingState(bool recording);
  void updateDictationProcessingState(bool processing);
  void updateDictationTranscriptionText(const QString& text);

  // Recording panels: `type` is screenRecording or audioRecording.
  void showRecordingHUD(RecordingType type, std::optional<qint64> recordingStartTimeMs);
  void hideRecordingHUD(RecordingType type);
  void updateRecordingState(RecordingType type, bool recording);
  void showUploadProgress(RecordingType type);
  void hideUploadProgress(RecordingType type);
  void completeUpload(RecordingType type);
  // A stop's finishing of the recording's files (an audio mixdown), on the audio panel.
  void showFinishingProgress(double fraction);
  // The app's own stop request comes straight back to it.
  void stopRecordingFromHUD(RecordingType type);

  RecordingHUD* recordingHUD(RecordingType type) const;
  DictationHUD* dictationHUD() const { return dictation_.get(); }

 private:
  std::unique_ptr<RecordingHUD>& slot(RecordingType type);
  std::unique_ptr<RecordingHUD>& leavingSlot(RecordingType type);
  DictationHUD& dictation();
  void handleRecordingHUDClosed(RecordingType type);

  RecordingHUDFactory makeRecordingHUD_;
  DictationHUDFactory makeDictationHUD_;
  Send send_;
  std::unique_ptr<DictationHUD> dictation_;
  std::unique_ptr<RecordingHUD> screen_;
  std::unique_ptr<RecordingHUD> audio_;
  // Let go by the app while they show their upload's end; they hide themselves.
  std::unique_ptr<RecordingHUD> leavingScreen_;
  std::unique_ptr<RecordingHUD> leavingAudio_;
};

}  // namespace runner
