#pragma once

#include "engine/EngineView.h"

#include <QWidget>

#include <functional>

namespace runner {

// The runner's main window: hosts the engine view that runs the app library.
// Closing it only hides it; a reopen shows it again. The channels are not its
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
  // Shows the window at the platform's request and tells whoever listens.
  void reopen();

  engine::EngineView* engineView() const { return engineView_; }

 signals:
  void reopened();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void setupSeamlessTitleBar();

  engine::EngineView::Options engineOptions_;
  engine::EngineView* engineView_ = nullptr;
};

}  // namespace runner
