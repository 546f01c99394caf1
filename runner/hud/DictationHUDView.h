#pragma once

#include "runner/hud/HUDTween.h"
#include "timing/ClockTimer.h"

#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>

namespace runner {

class HUDStopButton;
class HUDTimerDisplay;

// The content of the dictation panel: a dark rounded card with the clock
// and the stop control, or "Processing..." with a spinner, and under them up
// to three lines of the running transcription, fading towards the top. The
// panel sets its state; what is shown is decided by the plain methods below.
// Thread: main thread.
class DictationHUDView : public QWidget {
 public:
  explicit DictationHUDView(QWidget* parent = nullptr);
  ~DictationHUDView() override;

  void setState(double elapsedSeconds, bool processing, const QStringList& lines);
  // Run by the stop control; nothing when unset.
  std::function<void()> onStop;

  // The card for `lineCount` lines: 50 high without lines, else 58 + 24 per line, at most 3.
  static QSizeF cardSize(int lineCount);
  // The panel around the card: the card plus its margin on every side.
  static QSizeF panelSize(int lineCount);
  // Opacity of line `index` (0 at the top) of `shownCount`: 1 at the bottom, 0.25 less per line up, at least 0.4.
  static double lineOpacity(int index, int shownCount);

  // Whenever the number of lines changes the layout moves over this long
  // (ease in and out): the card's height, a line at a new place rising in
  // from the bottom while it fades in, a line that goes leaving upwards
  // while it fades out.
  static constexpr std::chrono::milliseconds kLayoutAnimation{200};
  // Each frame of that animation, and its end (the panel follows the card).
  std::function<void()> onLayoutFrame;
  std::function<void()> onLayoutDone;

  struct DrawnLine {
    QString text;
    QRectF rect;
    double opacity = 1;
  };
  // The lines as painted now, entering and leaving ones included.
  QList<DrawnLine> drawnLines() const;
  // The card as painted now: cardRect() once the layout has settled.
  QRectF animatedCardRect() const;
  bool isAnimatingLayout() const { return layout_.isRunning(); }

  bool isProcessing() const { return processing_; }
  double elapsedTime() const { return elapsed_; }
  // The lines drawn: the last three, none while processing.
  QStringList shownLines() const;
  bool showsStopControl() const { return !processing_; }
  QRectF cardRect() const;
  HUDStopButton& stopButton() const { return *stop_; }
  HUDTimerDisplay& clock() const { return *clock_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeControls();
  void runSpinner(bool run);

  double elapsed_ = 0;
  bool processing_ = false;
  QStringList lines_;
  // The layout animation: 0 at the layout before the change, 1 at the new.
  HUDTween layout_;
  double progress_ = 1;
  qreal fromHeight_ = 0;
  QStringList fromShown_;
  HUDTimerDisplay* clock_;
  HUDStopButton* stop_;
  int spinnerStep_ = 0;
  timing::ClockTimer spinner_;
};

}  // namespace runner
