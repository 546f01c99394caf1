/*
 * Shows a spinner and leaves for the next page when the initial data has loaded. Changes of the
 * app state or the teams lead to onStateChanged, which does no more than queue a check with the
 * navigator. That later check decides whether this page may still move on, and where to.
 */
#include "features/shell/InitialLoadingScreen.h"

#include "features/shell/ScreenServices.h"
#include "features/session/AppState.h"
#include "widgets/navigation/AppNavigator.h"
#include "features/auth/screens/AuthScreen.h"
#include "features/team/TeamProvider.h"
#include "features/voice_recorder/RecordScreen.h"
#include "theme.h"
#include "utils/Logger.h"
#include "widgets/ProgressRing.h"
#include "widgets/ThemeController.h"

#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace app {

namespace {

const Logger& logger() {
  static const Logger log(QStringLiteral("InitialLoadingScreen"));
  return log;
}

}  // namespace

InitialLoadingScreen::InitialLoadingScreen(const AppProviders& providers, QWidget* parent)
    : QWidget(parent), providers_(providers) {
  setObjectName(QStringLiteral("initialLoadingScreen"));
  auto* layout = new QVBoxLayout(this);
  ring_ = ProgressRing::forScreen(this);
  ring_->setObjectName(QStringLiteral("initialLoadingSpinner"));
  layout->addWidget(ring_, 0, Qt::AlignCenter);
  if (providers_.appState) connect(providers_.appState, &AppState::changed, this, &InitialLoadingScreen::onStateChanged);
  if (providers_.teams) connect(providers_.teams, &TeamProvider::changed, this, &InitialLoadingScreen::onStateChanged);
  connect(&ThemeController::instance(), &ThemeController::changed, this, &InitialLoadingScreen::applyTheme);
  applyTheme();
  // The load may have succeeded before this page was built, in which case no further change signal
  // need come.
  onStateChanged();
}

void InitialLoadingScreen::applyTheme() {
  ring_->setColor(ThemeController::current().colors.text);
  update();
}

void InitialLoadingScreen::onStateChanged() {
  if (!providers_.appState) return;
  const RequestStatus status = providers_.appState->status();
  logger().fine(QStringLiteral("🔄 Initial loading screen status: ") + toString(status));
  // Several changes can each queue a callback before the first one runs. The flag is set only
  // inside the callback, which therefore tests it again.
  if (status != RequestStatus::succeeded || navigated_) return;
  // The page can be destroyed before the callback runs, so the callback holds a guarded pointer
  // instead of this.
  QPointer<InitialLoadingScreen> self(this);
  AppNavigator::afterFrame([self](AppNavigator& navigator) {
    // Inside the home switch the home decides; only the loading page alone on the stack moves on.
    if (!self || self->navigated_ || navigator.topPage() != self || navigator.depth() != 1) return;
    self->navigated_ = true;
    // A local copy lets the rest go on without reading this page, which replaceAll takes off the
    // stack.
    const AppProviders providers = self->providers_;
    const std::optional<TeamInfo> team = providers.teams ? providers.teams->selectedTeam() : std::nullopt;
    // A team with an empty id counts as no team and leads to the sign-in screen.
    if (team && !team->teamId.isEmpty()) {
      logger().info(QStringLiteral("📱 Navigating to RecordScreen with teamId: ") + team->teamId);
      navigator.replaceAll(QStringLiteral("/record"), recordScreen(providers, providers.permissions));
    } else {
      logger().warning(QStringLiteral("⚠️ No team ID found, navigating to AuthScreen"));
      navigator.replaceAll(QStringLiteral("/login"), new AuthScreen(authScreenServices(providers)));
    }
  });
}

void InitialLoadingScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ThemeController::current().colors.windowBackground);
}

}  // namespace app
