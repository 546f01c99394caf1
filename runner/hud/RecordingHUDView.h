#pragma once

#include "runner/hud/HUDTween.h"
#include "runner/hud/HUDUploadState.h"
#include "timing/ClockTimer.h"

#include <QWidget>

#include <functional>

class QGraphicsOpacityEffect;

namespace runner {

class HUDControlButton;
class HUDStopButton;
class HUDTimerDisplay;

// The content of a recording panel: a 180 × 50 dark card with, from the
// left, the close and minimise controls, the clock or the upload status, and
// the stop control or an upload mark. The controls show only under the
// pointer (a 0.15 s fade). What is shown follows from the state alone and is
// decided by the plain methods below. Thread: main thread.
class RecordingHUDView : public QWidget {
 public:
  enum class Middle { clock, processing, uploading, completed, failed };
  enum class Right { stop, spinner, ring, completedMark, failedMark };

  explicit RecordingHUDView(QWidget* parent = nullptr);
  ~RecordingHUDView() override;

  void setState(double elapsedSeconds, bool processing, const HUDUploadState& upload);
  std::function<void()> onStop;
  std::function<void()> onClose;
  std::function<void()> onMinimize;

  Middle middleItem() const;
  Right rightItem() const;
  // The close and minimise controls exist (shown under the pointer).
  bool hasControls() const;
  // "45%" for 0.4567: truncated, not clamped; empty before a fraction is known.
  QString percentText() const;
  // The failure message cut to 20 graphemes, "..." when cut.
  QString failureDetail() const;
  // The ring's arc: the fraction, at most a full circle.
  double ringFraction() const;
  static QString shortened(const QString& text, int graphemes);

  // As the pointer entering or leaving the card does.
  void setHovering(bool hovering);
  bool isHovering() const { return hovering_; }
  double controlsOpacity() const { return controlsOpacity_; }
  QRectF cardRect() const;
  HUDStopButton& stopButton() const { return *stop_; }
  HUDControlButton& closeButton() const { return *close_; }
  HUDControlButton& minimizeButton() const { return *minimize_; }
  HUDTimerDisplay& clock() const { return *clock_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void placeControls();
  void applyControls();
  void paintMiddle(QPainter& p, const QRectF& box);
  void paintRight(QPainter& p, const QRectF& box);

  double elapsed_ = 0;
  bool processing_ = false;
  HUDUploadState upload_;
  bool hovering_ = false;
  double controlsOpacity_ = 0;
  HUDTween hoverFade_;
  HUDTimerDisplay* clock_;
  HUDControlButton* close_;
  HUDControlButton* minimize_;
  HUDStopButton* stop_;
  QGraphicsOpacityEffect* closeFade_;
  QGraphicsOpacityEffect* minimizeFade_;
  QGraphicsOpacityEffect* stopFade_;
  int spinnerStep_ = 0;
  timing::ClockTimer spinner_;
};

}  // namespace runner
