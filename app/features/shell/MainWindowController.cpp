/*
 * Drives the top-level window around the app's root view: opens it at its set size and place,
 * shows or hides it, and passes its close and resize events to two callbacks. The window is looked
 * up afresh on each call.
 */
#include "features/shell/MainWindowController.h"

#include "features/shell/WindowRules.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

namespace app {

MainWindowController::MainWindowController(QObject* parent) : QObject(parent) {}

void MainWindowController::attach(QWidget* inside) { inside_ = inside; }

QWidget* MainWindowController::window() const {
  QWidget* w = inside_ ? inside_->window() : nullptr;
  // The widget may have moved to another top-level window since the last call, so the event filter
  // moves along with it.
  if (w != window_) {
    auto* self = const_cast<MainWindowController*>(this);
    if (self->window_) self->window_->removeEventFilter(self);
    self->window_ = w;
    if (w) w->installEventFilter(self);
  }
  return w;
}

void MainWindowController::runShowSequence() {
  QWidget* w = window();
  if (!w) return;
  // The window has to be in its normal state for the size and position below to apply.
  w->setWindowState(w->windowState() & ~(Qt::WindowFullScreen | Qt::WindowMaximized | Qt::WindowMinimized));
  w->resize(WindowRules::kInitialSize);
  std::vector<WindowRules::Display> displays;
  for (QScreen* screen : QGuiApplication::screens()) {
    displays.push_back({screen->geometry(), screen->availableGeometry(), screen == QGuiApplication::primaryScreen()});
  }
  w->move(WindowRules::centredPosition(WindowRules::kInitialSize, displays, QCursor::pos()));
  w->setMinimumSize(WindowRules::kMinimumSize);
  w->setWindowTitle(QStringLiteral("Vantrel"));
  showAndFocus();
}

void MainWindowController::showAndFocus() {
  QWidget* w = window();
  if (!w) return;
  if (w->isMinimized()) w->setWindowState(w->windowState() & ~Qt::WindowMinimized);
  w->show();
  w->raise();
  w->activateWindow();
}

void MainWindowController::hide() {
  if (QWidget* w = window()) w->hide();
}

bool MainWindowController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_) {
    // Without an onClose callback the event passes through and the window closes normally.
    if (event->type() == QEvent::Close && onClose) {
      // Closing hides: the process and any recording go on.
      event->ignore();
      onClose();
      return true;
    }
    // Resizes are only observed; the window still handles the event itself.
    if (event->type() == QEvent::Resize && onResize) onResize(window_->size());
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace app
