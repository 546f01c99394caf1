#include "runner/shell/MainWindow.h"

#include <QCloseEvent>
#include <QVBoxLayout>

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
  show();
  raise();
  activateWindow();
}

void MainWindow::reopen() {
  showWindow();
  emit reopened();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // Closing never ends the process: the window hides and waits to be shown.
  event->ignore();
  hide();
}

}  // namespace runner
