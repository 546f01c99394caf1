#include "runner/support/MainWindow.h"

#include "runner/support/ScreenSpace.h"
#include "runner/support/RunnerLog.h"

#include "timing/Clock.h"

#include <QCloseEvent>
#include <QEasingCurve>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace runner {

MainWindow::MainWindow(engine::EngineView::Options engineOptions, QWidget* parent)
    : QWidget(parent), engineOptions_(std::move(engineOptions)) {
  setObjectName(QStringLiteral("mainWindow"));
  setWindowTitle(QStringLiteral("Vantrel"));
  // The frame the window opens with; the app library sets its own size rules.
  resize(1200, 800);
}

MainWindow::~MainWindow() = default;

void MainWindow::awake(const ChannelRegistrar& registerChannels) {
  engineView_ = new engine::EngineView(engineOptions_);
  const QRect frame = geometry();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(engineView_);
  setGeometry(frame);
  setupSeamlessTitleBar();
  // Plug-ins of the toolkit are linked in; there is nothing to register.
  if (registerChannels) registerChannels(*engineView_);
}

void MainWindow::setupSeamlessTitleBar() {
  // The window manager draws the title bar; the content runs edge to edge
  // below it and paints its own background.
  setAttribute(Qt::WA_StyledBackground, true);
  setAutoFillBackground(false);
}

void MainWindow::showWindow() {
  // An iconic window stays iconic through show(): without a task bar the
  // user could not get it back.
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

void MainWindow::showAndReport() {
  showWindow();
  // The app learns of this show as of any other.
  emit visibilityReported(true);
}

void MainWindow::reopen() {
  showAndReport();
  emit reopened();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closing never ends the process: the window hides and waits to be shown.
  event->ignore();
  consoleLine(QStringLiteral("🏠 Window close requested - hiding window instead of quitting app"));
  queueHide();
  emit visibilityReported(false);
}

void MainWindow::queueShow() {
  // The window is never released while the process runs: a plain capture.
  QMetaObject::invokeMethod(
      this,
      [this] {
        showWindow();
        emit visibilityReported(true);
      },
      Qt::QueuedConnection);
}

void MainWindow::queueClose() {
  QMetaObject::invokeMethod(this, [this] { close(); }, Qt::QueuedConnection);
}

void MainWindow::queueHide() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        hide();
        emit visibilityReported(false);
      },
      Qt::QueuedConnection);
}

QRectF MainWindow::frameInScreenSpace() const { return toScreenSpace(QRectF(frameGeometry())); }

void MainWindow::setFrameInScreenSpace(const QRectF& frame) {
  // Qt sets the inner geometry: take the window manager's frame off.
  const QRect qtFrame = fromScreenSpace(frame).toRect();
  const QRect outer = frameGeometry();
  const QRect inner = geometry();
  setGeometry(qtFrame.adjusted(inner.left() - outer.left(), inner.top() - outer.top(),
                               inner.right() - outer.right(), inner.bottom() - outer.bottom()));
}

void MainWindow::animateFrame(std::optional<double> x, std::optional<double> y, double width, double height,
                              int durationMs) {
  QMetaObject::invokeMethod(
      this,
      [this, x, y, width, height, durationMs] {
        const QRectF from = frameInScreenSpace();
        const QRectF to(x.value_or(from.x()), y.value_or(from.y()), width, height);
        frameAnimation_.cancel();
        if (durationMs <= 0) {
          setFrameInScreenSpace(to);
          return;
        }
        const QDateTime start = timing::Clock::current().now();
        // About one step per frame of a 60 Hz display.
        frameAnimation_ = timing::Clock::current().repeating(std::chrono::milliseconds(16), [=, this] {
          const double t =
              std::clamp(double(start.msecsTo(timing::Clock::current().now())) / durationMs, 0.0, 1.0);
          const double eased = QEasingCurve(QEasingCurve::InOutQuad).valueForProgress(t);
          auto lerp = [eased](double a, double b) { return a + (b - a) * eased; };
          setFrameInScreenSpace(QRectF(lerp(from.x(), to.x()), lerp(from.y(), to.y()),
                                       lerp(from.width(), to.width()), lerp(from.height(), to.height())));
          if (t >= 1.0) frameAnimation_.cancel();
        });
      },
      Qt::QueuedConnection);
}

void MainWindow::queueAlwaysOnTop(bool alwaysOnTop) {
  QMetaObject::invokeMethod(
      this,
      [this, alwaysOnTop] {
        if (isAlwaysOnTop() == alwaysOnTop) return;
        // Changing window flags hides a window: show it again as it was.
        const bool wasVisible = isVisible();
        setWindowFlag(Qt::WindowStaysOnTopHint, alwaysOnTop);
        if (wasVisible) show();
      },
      Qt::QueuedConnection);
}

void MainWindow::queuePositionAtTop() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        const QRect frame = frameGeometry();
        const QScreen* onScreen = QGuiApplication::screenAt(frame.center());
        if (!onScreen) return;
        const QRect visible = onScreen->availableGeometry();
        move(visible.x() + (visible.width() - frame.width()) / 2, visible.y() + 50);
      },
      Qt::QueuedConnection);
}

}  // namespace runner
