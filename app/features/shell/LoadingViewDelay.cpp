/*
 * Keeps the root view from painting while only a loading view could be shown. The constructor
 * decides whether to hold at all; then the first of three events ends the hold through release:
 * other content, an app state that leaves idle, or the grace timer.
 */
#include "features/shell/LoadingViewDelay.h"

#include "features/session/AppState.h"
#include "utils/Clock.h"

#include <QWidget>

namespace app {

bool LoadingViewDelay::isLoadingView(AdaptiveAppContent::Content content) {
  using Content = AdaptiveAppContent::Content;
  return content == Content::checkingPermissions || content == Content::loading;
}

LoadingViewDelay::LoadingViewDelay(QWidget& root, AdaptiveAppContent& home, AppState* appState,
                                   std::chrono::milliseconds grace)
    : QObject(&root), root_(&root) {
  // Without an app state this stays false, and only the content or the timer can end the hold.
  const auto tokenAnswered = [appState] { return appState && appState->status() != RequestStatus::idle; };
  if (!isLoadingView(home.content()) || tokenAnswered()) return;
  holding_ = true;
  // A widget with updates off gets no paint events; its parent paints under it.
  root.setUpdatesEnabled(false);
  QPointer<AdaptiveAppContent> watched(&home);
  connect(&home, &AdaptiveAppContent::contentChanged, this, [this, watched] {
    if (watched && !isLoadingView(watched->content())) release();
  });
  if (appState) {
    connect(appState, &AppState::changed, this, [this, tokenAnswered] {
      if (tokenAnswered()) release();
    });
  }
  QPointer<LoadingViewDelay> self(this);
  grace_ = Clock::current().singleShot(grace, [self] {
    if (self) self->release();
  });
}

void LoadingViewDelay::release() {
  // Later triggers stop here, so updates are switched on again just once per hold.
  if (!holding_) return;
  holding_ = false;
  grace_.cancel();
  if (root_) root_->setUpdatesEnabled(true);
}

}  // namespace app
