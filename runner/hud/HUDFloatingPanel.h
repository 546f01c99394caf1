#pragma once

#include "runner/hud/HUDTween.h"

#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

namespace runner {

// The window of every floating panel of the runner (dictation, recording,
// meeting and calendar prompts). A panel type owns one, gives it its view
// with setContent() and drives it:
// - it never takes the keyboard: a frameless tool window that stays on top,
//   does not accept focus and shows without activating, above the other
//   windows and on every desktop (_NET_WM_STATE_ABOVE and _STICKY);
// - showAnimated()/hideAnimated() fade the window opacity and scale the
//   drawn content about its centre, on the clock seam;
// - the user drags it by its background (any press a child leaves alone);
// - a close request (the window manager's) or Escape reaching it only runs
//   onCloseRequest / onEscape: the panel type decides what happens;
// - setCardShape() names the painted card: without a compositor the window
//   is masked to it (an X11 window without one cannot be translucent);
// - frames in the window-control channel's space (ScreenSpace.h).
// Thread: main thread.
class HUDFloatingPanel : public QWidget {
 public:
  explicit HUDFloatingPanel(QWidget* parent = nullptr);
  ~HUDFloatingPanel() override;

  // Takes `content` as the panel's view; it fills the panel.
  void setContent(QWidget* content);
  QWidget* content() const { return content_; }

  // Outer frame, origin at the bottom left of the primary screen, y up.
  QRectF frameInScreenSpace() const;
  void setFrameInScreenSpace(const QRectF& frame);

  // Shows the panel without activating it, from opacity 0 and `fromScale`
  // to 1 and 1 over `duration`; `done` at the end. A hide under way stops.
  void showAnimated(std::chrono::milliseconds duration, double fromScale, QEasingCurve::Type easing,
                    std::function<void()> done = {});
  // From the present look to opacity 0 and `toScale`, then hides the window,
  // sets the scale back to 1 and runs `done`.
  void hideAnimated(std::chrono::milliseconds duration, double toScale, QEasingCurve::Type easing,
                    std::function<void()> done = {});
  bool isAnimating() const { return tween_.isRunning(); }
  double contentScale() const { return scale_; }
  double contentOpacity() const { return opacity_; }

  void setCardShape(const QRectF& card, double cornerRadius);

  // Run instead of closing; the panel stays as it is unless the callback changes it.
  std::function<void()> onCloseRequest;
  std::function<void()> onEscape;

  // For an owner that goes while its window is still on screen: the window
  // fades out from its present look and then deletes itself. The owner
  // first clears the callbacks of its view that reach it.
  static void retire(std::unique_ptr<HUDFloatingPanel> window, std::chrono::milliseconds duration, double toScale,
                     QEasingCurve::Type easing);

  // True when a compositing manager runs on the display (windows can be translucent).
  static bool compositorRunning();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  // Draws the content as a picture while it is scaled.
  void beginScaledLook();
  void endScaledLook();
  void applyLook(double opacity, double scale);
  void applyMask();
  void markAboveAndSticky();
  void withholdTakeFocus();

  QPointer<QWidget> content_;
  HUDTween tween_;
  double opacity_ = 1;
  double scale_ = 1;
  QPixmap snapshot_;
  QRectF card_;
  double cardRadius_ = 0;
  bool composited_ = false;
  bool dragging_ = false;
  QPointF dragOffset_;
};

}  // namespace runner
