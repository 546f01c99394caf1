#pragma once

#include "features/shell/AdaptiveAppContent.h"
#include "utils/ClockTimer.h"

#include <QObject>
#include <QPointer>

#include <chrono>

class QWidget;

namespace app {

class AppState;

// Makes the window's first frame the screen it is going to show. While the
// home view has only a loading view to show (the token read or the cached
// library has not answered), the root view is not painted, for at most the
// grace on the app clock; past it the loading view paints, so a keyring that
// asks for its password never leaves a blank window. Lives as a child of the
// root view. Thread: main thread.
class LoadingViewDelay : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kGrace{150};

  // Whether `content` is a loading view and nothing else.
  static bool isLoadingView(AdaptiveAppContent::Content content);

  // `appState`, when given: its leaving idle means the token read answered
  // (and a load from the network may follow, which the loading view shows).
  LoadingViewDelay(QWidget& root, AdaptiveAppContent& home, AppState* appState = nullptr,
                   std::chrono::milliseconds grace = kGrace);

  bool isHolding() const { return holding_; }

 private:
  void release();

  QPointer<QWidget> root_;
  bool holding_ = false;
  ClockTimer grace_;
};

}  // namespace app
