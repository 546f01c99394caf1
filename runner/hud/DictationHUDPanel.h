#pragma once

#include "runner/hud/DictationHUD.h"
#include "runner/hud/DictationLineLayout.h"
#include "timing/ClockTimer.h"

#include <QDateTime>
#include <QStringList>

#include <memory>
#include <optional>

namespace runner {

class DictationHUDView;
class HUDFloatingPanel;
class RunnerSettings;

// The floating dictation panel: the clock (recomputed from its start every
// second), the stop control, "Processing...", and the running transcription
// as display lines; 200 wide, 70 to 150 high growing downwards, its right
// edge 20 from the main screen's and its top 60 (130 below a recording
// panel) from the top. The calls take effect queued, in their order; the
// text is throttled to one layout per 50 ms, the last text of a window laid
// out at its end. The position goes to "DictationHUDPosition" at each hide.
// Never takes the keyboard. Thread: main thread.
class DictationHUDPanel : public DictationHUD {
 public:
  static inline const QString kPositionKey = QStringLiteral("DictationHUDPosition");

  explicit DictationHUDPanel(RunnerSettings& settings);
  ~DictationHUDPanel() override;

  void showHUD(bool offsetForRecording) override;
  void hideHUD() override;
  void updateProcessingState(bool isProcessing) override;
  void updateTranscriptionText(const QString& text) override;
  QString description() const override;

  HUDFloatingPanel& panel() const { return *panel_; }
  DictationHUDView& view() const { return *view_; }
  const QStringList& displayLines() const { return lines_; }
  bool isProcessing() const { return processing_; }
  double elapsedTime() const { return elapsed_; }
  bool isClockRunning() const { return tick_.isActive(); }
  // Refreshes of the view and resizes of the window so far.
  int refreshes() const { return refreshes_; }
  int resizes() const { return resizes_; }

 private:
  void reset();
  void startClock();
  void stopClock();
  void tick();
  void layoutText(const QString& text);
  void takeHeldText();
  void refresh();
  void fitHeight();
  void placeTopRight();
  void savePosition();
  void requestStop();

  RunnerSettings& settings_;
  std::unique_ptr<HUDFloatingPanel> panel_;
  DictationHUDView* view_;  // owned by the panel
  DictationLineLayout layout_;
  timing::ClockTimer tick_;
  std::optional<QDateTime> clockStart_;
  bool processing_ = false;
  // A processing state asked for since the last show: the end of the entry
  // fade then leaves the clock stopped.
  bool processingAskedSinceShow_ = false;
  double elapsed_ = 0;
  QStringList lines_;
  int lastLineCount_ = 0;
  QString lastFullText_;
  std::optional<QDateTime> lastTextTime_;
  QString heldText_;  // arrived inside the throttle window
  timing::ClockTimer heldTimer_;
  bool offsetForRecording_ = false;
  int refreshes_ = 0;
  int resizes_ = 0;
};

}  // namespace runner
