/*
 * Builds the welcome carousel with three buttons below it, and queues a check that may push the
 * onboarding page once the remote configuration is ready. Apple goes straight to socialSignIn,
 * Google through GoogleSignInCompact, and "Log In" opens the e-mail form in a modal. socialSignIn
 * is static and works on a guarded view and its own copy of the services, so it can finish after
 * the view that started it is gone. Its result is read back from AuthProvider's state.
 */
#include "features/auth/screens/AuthScreen.h"

#include "config.h"

#include "features/auth/AuthMetrics.h"
#include "features/session/AppState.h"
#include "widgets/navigation/AppNavigator.h"
#include "features/auth/AuthProvider.h"
#include "features/settings/SettingsProvider.h"
#include "features/auth/screens/AuthButton.h"
#include "features/auth/screens/GoogleSignInCompact.h"
#include "features/auth/screens/SignInPopup.h"
#include "features/desktop_integration/OnboardingCarouselPage.h"
#include "features/desktop_integration/OnboardingSheet.h"
#include "services/Preferences.h"
#include "services/RemoteConfigService.h"
#include "theme.h"
#include "utils/Logger.h"
#include "widgets/DesktopModal.h"
#include "widgets/DialogRoute.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QKeyEvent>
#include <QPointer>
#include <QPainter>
#include <QVBoxLayout>

namespace app {

namespace {

using Metrics = AuthMetrics::AuthScreen;

const Logger& logger() {
  static const Logger log(QStringLiteral("AuthScreen"));
  return log;
}

// Set once the user went through the first-run sheet: a later sign-in screen
// (after a sign-out or an expired session) does not show it again.
const QString kOnboardingSheetDone = QStringLiteral("onboarding_sheet_completed");

// The page that holds the first-run onboarding sheet, centred on the window's
// background. It can be left with Escape only when the sheet is dismissable.
class OnboardingPage : public QWidget {
 public:
  // The completion callback keeps a reference to preferences, so that object must outlive the
  // page.
  OnboardingPage(bool dismissable, FeatureFlagsService* flags, Preferences& preferences) : dismissable_(dismissable) {
    setObjectName(QStringLiteral("onboardingPage"));
    setFocusPolicy(Qt::StrongFocus);
    sheet_ = new OnboardingSheet(
        [&preferences] {
          logger().info(QStringLiteral("Onboarding completed"));
          // Written before the page is closed, so a check made by the next sign-in screen already
          // finds it.
          preferences.setBool(kOnboardingSheetDone, true);
          if (AppNavigator* nav = AppNavigator::current()) nav->popWhileNamed(QStringLiteral("/onboarding"));
        },
        false, flags, preferences, this);
  }

 protected:
  // The sheet takes its full size where it fits and otherwise shrinks to the page: at 1000 x 600
  // it is 540 x 600, placed at (230, 0).
  void resizeEvent(QResizeEvent*) override {
    const int w = qMin(Metrics::sheetMaxWidth, width());
    const int h = qMin(Metrics::sheetMaxHeight, height());
    sheet_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
  }
  // Key events go to the focused widget, so without this Escape might not reach keyPressEvent.
  void showEvent(QShowEvent*) override { setFocus(); }
  // Escape ends here even when the sheet may not be left, so it isn't passed on to a parent
  // widget. Other keys take the default path.
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) {
      // The sheet's callback closes the page, so onComplete runs once.
      if (dismissable_ && sheet_->isDismissable()) sheet_->dismissedFromOutside();
      return;
    }
    QWidget::keyPressEvent(event);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.fillRect(rect(), ThemeController::current().colors.windowBackground);
  }

 private:
  bool dismissable_;
  OnboardingSheet* sheet_ = nullptr;
};

}  // namespace

AuthScreen::AuthScreen(const AuthScreenServices& services, QWidget* parent) : QWidget(parent), services_(services) {
  setObjectName(QStringLiteral("authScreen"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, Metrics::bottomMargin);
  layout->addWidget(new OnboardingCarouselPage(this), 1);

  auto* column = new QWidget(this);
  column->setMaximumWidth(Metrics::columnMaxWidth);
  auto* buttons = new QVBoxLayout(column);
  buttons->setSpacing(Metrics::buttonGap);
  buttons->setContentsMargins(0, 0, 0, 0);
  QPointer<QWidget> self(this);
  // View and services are handed over by value, so the sign-in doesn't depend on this button's
  // lifetime. The returned task is dropped: a QCoro task starts at once and keeps running without
  // its handle.
  auto* apple = new AuthButton(SocialAuthProvider::apple, [self, services] {
    socialSignIn(self, services, SocialAuthProvider::apple);
  });
  apple->setObjectName(QStringLiteral("appleSignInButton"));
  auto* google = new AuthButton(SocialAuthProvider::google, [self, services] {
    GoogleSignInCompact::signIn(self, services);
  });
  google->setObjectName(QStringLiteral("googleSignInButton"));
  // Capturing this is enough here, as the button is a child of the screen and can't outlive it.
  auto* logIn = new AuthButton(QStringLiteral("Log In"), AuthButton::Style::plain, [this] { openSignInPopup(); });
  logIn->setObjectName(QStringLiteral("logInButton"));
  for (AuthButton* b : {apple, google, logIn}) {
    b->setFixedWidth(Metrics::buttonWidth);
    buttons->addWidget(b, 0, Qt::AlignHCenter);
  }
  layout->addWidget(column, 0, Qt::AlignHCenter);

  QPointer<AuthScreen> screen(this);
  // Queued so that the check runs from the event loop after construction; a widget still under
  // construction isn't visible, and runOnboardingCheck would skip it. Qt drops the call if the
  // screen is destroyed first.
  QMetaObject::invokeMethod(this, [screen] {
    // The pointer is a parameter and not a capture: parameters are copied into the coroutine's
    // frame, while the closure is gone once the first suspension returns.
    [](QPointer<AuthScreen> screen) -> QCoro::Task<> {
      // The onboarding switches come with the published configuration, which may still load;
      // signed out there is no library frame to start its fetch behind, so it starts now.
      Config::fetchRemoteConfig();
      auto initializedCall = RemoteConfigService::instance().initialized();
      co_await initializedCall;
      // The screen may have been destroyed during the wait.
      if (screen) screen->runOnboardingCheck();
    }(screen);
  }, Qt::QueuedConnection);
}

// The order matters: the expired-session toast comes before the deep-link and completed-before
// tests, so it appears even when the sheet is then skipped.
void AuthScreen::runOnboardingCheck() {
  if (!isVisible()) {
    logger().info(QStringLiteral("Skipping onboarding - screen not mounted"));
    return;
  }
  if (services_.appState && services_.appState->takeSessionExpired()) {
    showFailure(this, QStringLiteral("Your session has expired, please sign in again"));
  }
  if (services_.appState && services_.appState->isProcessingDeepLink()) {
    logger().info(QStringLiteral("Skipping onboarding - deep link is being processed"));
    return;
  }
  if (!services_.preferences) return;
  // A key that was never stored counts as not completed.
  if (services_.preferences->getBool(kOnboardingSheetDone).value_or(false)) {
    logger().info(QStringLiteral("Skipping onboarding - completed before"));
    return;
  }
  RemoteConfigService& remote = RemoteConfigService::instance();
  // These values stand if a read throws. A failing showOnboarding() leaves show false and skips
  // the sheet; if only onboardingDismissable() fails, the sheet is shown and can be left.
  bool show = false;
  bool dismissable = true;
  try {
    show = remote.showOnboarding();
    dismissable = remote.onboardingDismissable();
  } catch (const std::exception& e) {
    logger().warning(QStringLiteral("Onboarding settings unreadable"), QString::fromUtf8(e.what()));
  }
  if (!show) {
    logger().info(QStringLiteral("Skipping onboarding - disabled via remote config"));
    return;
  }
  logger().info(QStringLiteral("Showing onboarding sheet"));
  if (AppNavigator* nav = AppNavigator::current())
    nav->push(QStringLiteral("/onboarding"),
              new OnboardingPage(dismissable, services_.featureFlagsService, *services_.preferences));
}

// The coroutine runs up to its first suspension inside this call, then goes on by itself after the
// task handle is destroyed on return.
void AuthScreen::openSignInPopup() {
  auto* popup = new SignInPopup(services_, {});
  QPointer<SignInPopup> weak(popup);
  auto task = [](QWidget* context, SignInPopup* popup) -> QCoro::Task<> {
    // Title and action list are named locals, so they stay alive in the coroutine's frame until
    // the modal's task ends.
    const QString title = QStringLiteral("Log In");
    const QList<QWidget*> noActions;
    auto show = DesktopModal::show(context, title, popup, noActions);
    co_await show;
  }(this, popup);
  Q_UNUSED(task);
}

// Waits for the provider's flow, then acts on the status it left. After idle, when the user gave
// up in the browser, neither branch applies and the view stays as it is.
QCoro::Task<> AuthScreen::socialSignIn(QPointer<QWidget> view, AuthScreenServices services, SocialAuthProvider provider,
                                       QString disposedWarning, std::function<void()> onBrowserOpened) {
  if (!services.auth) co_return;
  auto authenticate = services.auth->authenticateVia(provider, std::move(onBrowserOpened));
  co_await authenticate;
  // Only the navigation, data load and toast are skipped; authenticateVia has already handed over
  // any token by now.
  if (!view) {
    logger().warning(disposedWarning);
    co_return;
  }
  const AuthState::SignInState signIn = services.auth->state().signIn;
  if (signIn.status == RequestStatus::succeeded) {
    // The reset may take down the view, so nothing after it on this path touches view.
    if (AppNavigator* nav = AppNavigator::current()) nav->resetToHome();
    if (services.appState) services.appState->getInitialData();
  } else if (signIn.status == RequestStatus::failed) {
    showFailure(view, signIn.error.value_or(QStringLiteral("Authentication failed")));
  }
}

void AuthScreen::showFailure(QWidget* context, const QString& text) {
  showToast(context, text, {.icon = Glyph::crossCircleThick, .isError = true});
}

void AuthScreen::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ThemeController::current().colors.windowBackground);
}

}  // namespace app
