#pragma once

#include "engine/EngineView.h"
#include "timing/ClockTimer.h"

#include <QRectF>
#include <QWidget>

#include <functional>
#include <optional>

namespace runner {

// The runner's main window: hosts the engine view that runs the app library.
// Closing it only hides it; a reopen shows it again. The window operations
// of the window-control channel are queued: they run after the call's
// answer, in order. Frames are in the channel's screen space (ScreenSpace.h),
// outer rectangles with the window manager's frame. The channels are not its
// business: the composition root registers them on its engine during the
// wake-up. Thread: main thread.
class MainWindow : public QWidget {
  Q_OBJECT

 public:
  using ChannelRegistrar = std::function<void(engine::EngineView& engine)>;

  explicit MainWindow(engine::EngineView::Options engineOptions = {}, QWidget* parent = nullptr);
  ~MainWindow() override;

  // The wake-up: makes the engine view (which starts the app), keeps the
  // window's frame, and lets `registerChannels` register every channel before
  // the app's first message is handled.
  void awake(const ChannelRegistrar& registerChannels);

  // Shows, raises and focuses the window.
  void showWindow();
  // showWindow(), then visibilityReported(true): a show the app did not ask for.
  void showAndReport();
  // Shows the window at the platform's request (and reports it), then reopened.
  void reopen();

  // Queued: show (and raise, and focus) / hide, then visibilityReported.
  void queueShow();
  void queueHide();
  // Closes the window after the current event, the way the window manager's
  // close does: whoever watches its close events decides (hide, minimise).
  void queueClose();
  // Queued: moves the frame to (x, y, width, height) over `durationMs`,
  // easing in and out; an absent x or y keeps the frame's own when it starts.
  void animateFrame(std::optional<double> x, std::optional<double> y, double width, double height, int durationMs);
  // Queued: floats above other windows, or back at the normal level.
  void queueAlwaysOnTop(bool alwaysOnTop);
  // Queued: centred horizontally, top edge 50 points below the top of the
  // available area of its screen; nothing when it is on no screen.
  void queuePositionAtTop();
  QRectF frameInScreenSpace() const;
  void setFrameInScreenSpace(const QRectF& frame);
  bool isAlwaysOnTop() const { return windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

  engine::EngineView* engineView() const { return engineView_; }

 signals:
  void reopened();
  // The visibility the app is told of: after a show or hide operation ran,
  // and false at once when the window is asked to close.
  void visibilityReported(bool visible);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void setupSeamlessTitleBar();

  engine::EngineView::Options engineOptions_;
  engine::EngineView* engineView_ = nullptr;
  timing::ClockTimer frameAnimation_;
};

}  // namespace runner
