/*
 * Fills the window with one of five views and lays an outage overlay on top. Changes in the app
 * state, the teams, the permissions check and the network end in rebuild(), which reads the
 * current facts again, picks the view through chooseContent and replaces the old widget only if
 * the kind differs. The network handler sets showNetworkModal_ through two grace timers, and
 * rebuild() turns that flag into the overlay. The permissions outcome is kept for the whole
 * process, so a second instance can skip the check. Rebuilding with unchanged facts changes
 * nothing on screen.
 */
#include "features/shell/AdaptiveAppContent.h"

#include "features/shell/ScreenServices.h"
#include "config.h"
#include "features/session/AppState.h"
#include "features/shell/InitialLoadingScreen.h"
#include "features/shell/DesktopLibraryScreen.h"
#include "features/shell/NetworkStatusModal.h"
#include "features/auth/screens/AuthScreen.h"
#include "features/desktop_integration/PermissionsOnboardingScreen.h"
#include "features/desktop_integration/PermissionsService.h"
#include "features/team/TeamProvider.h"
#include "services/NetworkStatusService.h"
#include "theme.h"
#include "utils/Clock.h"
#include "utils/Logger.h"
#include "widgets/ThemeController.h"

#include <QCoreApplication>
#include <QPainter>
#include <QStackedLayout>

namespace app {

namespace {

const Logger& logger() {
  static const Logger log(QStringLiteral("AdaptiveAppContent"));
  return log;
}

// Empty until a check has given an answer; then true means onboarding is needed and false that it
// is not. It outlives the widgets.
std::optional<bool> g_onboardingOutcome;

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

QString networkName(NetworkStatus status) { return QStringLiteral("NetworkStatus.") + valueName(status); }

QString networkName(const std::optional<NetworkStatus>& status) {
  return status ? networkName(*status) : QStringLiteral("null");
}

// Any status that is neither online nor one of these two starts and cancels no timer in
// onNetworkStatusChanged.
bool isDown(NetworkStatus status) { return status == NetworkStatus::offline || status == NetworkStatus::serverDown; }

}  // namespace

AdaptiveAppContent::AdaptiveAppContent(const AppProviders& providers, PermissionsService& permissions, QWidget* parent)
    : QWidget(parent), providers_(providers), permissions_(permissions) {
  setObjectName(QStringLiteral("adaptiveAppContent"));
  stack_ = new QStackedLayout(this);
  stack_->setContentsMargins(0, 0, 0, 0);
  if (providers_.appState) connect(providers_.appState, &AppState::changed, this, &AdaptiveAppContent::rebuild);
  if (providers_.teams) connect(providers_.teams, &TeamProvider::changed, this, &AdaptiveAppContent::rebuild);
  // The listener goes on after the first frame, as the view's first build has run by then.
  QPointer<AdaptiveAppContent> self(this);
  // Queued on this object, so the call is dropped if the view is destroyed before the event loop
  // gets to it.
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (!self || !self->providers_.networkStatus) return;
        connect(self->providers_.networkStatus, &NetworkStatusService::changed, self,
                &AdaptiveAppContent::onNetworkStatusChanged);
      },
      Qt::QueuedConnection);

  // A remembered outcome lets the first rebuild go straight past the checking view. Otherwise
  // checkPermissions may finish without suspending and rebuild by itself, which is why stack_ has
  // to exist already; the rebuild below is then harmless.
  if (g_onboardingOutcome) {
    checkDone_ = true;
    needsOnboarding_ = *g_onboardingOutcome;
  } else {
    checkPermissions();
  }
  rebuild();
}

AdaptiveAppContent::~AdaptiveAppContent() = default;

std::optional<bool> AdaptiveAppContent::rememberedOnboardingOutcome() { return g_onboardingOutcome; }

void AdaptiveAppContent::forgetOnboardingOutcome() { g_onboardingOutcome.reset(); }

// The order of the tests is the rule: nothing else counts until the check is done, and onboarding
// goes before any load state. After that, pending gives loading, succeeded with team "t1" gives
// the library, and succeeded with an empty or absent team id gives sign-in, as failed does.
AdaptiveAppContent::Content AdaptiveAppContent::chooseContent(bool checkDone, bool needsOnboarding,
                                                              RequestStatus status,
                                                              const std::optional<QString>& teamId) {
  if (!checkDone) return Content::checkingPermissions;
  if (needsOnboarding) return Content::onboarding;
  switch (status) {
    case RequestStatus::idle:
    // Idle counts as loading, so the sign-in screen does not appear before the first request has
    // started.
    case RequestStatus::pending: return Content::loading;
    case RequestStatus::succeeded: return teamId && !teamId->isEmpty() ? Content::library : Content::signIn;
    case RequestStatus::failed: return Content::signIn;
  }
  // Reached only by a value outside the enum; it keeps every path returning.
  return Content::signIn;
}

// A missing provider and a missing selection give the same result, none.
std::optional<QString> AdaptiveAppContent::selectedTeamId() const {
  if (!providers_.teams || !providers_.teams->selectedTeam()) return std::nullopt;
  return providers_.teams->selectedTeam()->teamId;
}

void AdaptiveAppContent::checkPermissions() {
  // Stops a second check from starting while one is suspended; each ending that still finds the
  // view clears the flag.
  if (checkingPermissions_) return;
  checkingPermissions_ = true;
  QPointer<AdaptiveAppContent> self(this);
  // The lambda captures nothing and takes its data as parameters, because parameters are copied
  // into the coroutine's frame while captures would die with the temporary lambda at the first
  // suspension. The service is held by reference and so must outlive the check.
  [](QPointer<AdaptiveAppContent> self, PermissionsService& permissions) -> QCoro::Task<> {
    try {
      const bool reset = Config::resetPermissionsOnboarding();
      if (reset) {
        auto resetTask = permissions.resetOnboardingState();
        co_await resetTask;
        logger().info(QStringLiteral("🔄 Permissions onboarding state reset for testing"));
      }
      auto completedTask = permissions.hasCompletedOnboarding();
      const bool completed = co_await completedTask;
      logger().info(QStringLiteral("📱 Onboarding completion status: ") + flag(completed));
      // With a reset requested, the short way out is closed even if the stored state still reads
      // as completed, so the permissions are examined anyway.
      if (completed && !reset) {
        logger().info(QStringLiteral("📱 Onboarding previously completed and not being reset - skipping"));
        // Stored before the test of self, so the answer is kept for the next home view even if
        // this one was destroyed during the check.
        g_onboardingOutcome = false;
        if (!self) co_return;
        self->checkDone_ = true;
        self->needsOnboarding_ = false;
        self->checkingPermissions_ = false;
        self->rebuild();
        co_return;
      }
      auto checkTask = permissions.checkPermissions();
      const QVariantMap granted = co_await checkTask;
      // A key absent from the map converts to false, so a permission that was not reported counts
      // as not granted.
      const bool m = granted.value(QStringLiteral("microphone")).toBool();
      const bool s = granted.value(QStringLiteral("screenCapture")).toBool();
      const bool a = granted.value(QStringLiteral("accessibility")).toBool();
      logger().info(QStringLiteral("📱 Permission status - Microphone: %1, Screen Capture: %2, Accessibility: %3")
                        .arg(flag(m), flag(s), flag(a)));
      // One missing permission is enough: microphone and screen capture granted but accessibility
      // not gives true.
      const bool needs = !(m && s && a);
      g_onboardingOutcome = needs;
      if (!self) co_return;
      self->checkDone_ = true;
      self->needsOnboarding_ = needs;
      self->checkingPermissions_ = false;
      self->rebuild();
    } catch (const std::exception& e) {
      // A check that throws before an answer lets the user through, since needsOnboarding_ keeps
      // its initial false. The process outcome stays empty, so a later home view checks again.
      logger().warning(QStringLiteral("Error checking permissions: ") + QString::fromUtf8(e.what()));
      if (!self) co_return;
      self->checkDone_ = true;
      self->checkingPermissions_ = false;
      self->rebuild();
    }
  }(self, permissions_);
}

void AdaptiveAppContent::onNetworkStatusChanged() {
  if (!providers_.networkStatus) return;
  const NetworkStatus status = providers_.networkStatus->status();
  // On the first call lastNetworkStatus_ is empty and equals no status, so the first report is
  // handled even if it is online.
  if (lastNetworkStatus_ == status) return;
  logger().info(QStringLiteral("🌐 Network status changed: ") + networkName(lastNetworkStatus_) + QStringLiteral(" → ") +
                networkName(status));
  lastNetworkStatus_ = status;
  QPointer<AdaptiveAppContent> self(this);
  if (status == NetworkStatus::online) {
    // Both timers are stopped, since either could have been started by the outage that has just
    // ended.
    statusPageTimer_.cancel();
    initialModalTimer_.cancel();
    showNetworkModal_ = false;
    // Set the first time the network is reported online, not when data has loaded, and not cleared
    // afterwards. It decides between the 15-second and the 1-second grace for later outages.
    completedLoad_ = true;
  } else if (isDown(status) && completedLoad_) {
    logger().info(QStringLiteral("📱 Mid-session disconnect - starting timer"));
    // Going from offline to serverDown is also a change: it takes down an overlay already shown
    // and begins another 15-second wait.
    showNetworkModal_ = false;
    statusPageTimer_ = Clock::current().singleShot(kMidSessionGrace, [self] {
      if (!self || !self->providers_.networkStatus) return;
      // The status is read again when the timer fires, as the value that started it is 15 seconds
      // old.
      if (self->providers_.networkStatus->status() == NetworkStatus::online) return;
      logger().info(QStringLiteral("📱 Connection still down after 15s - showing modal"));
      self->showNetworkModal_ = true;
      self->rebuild();
    });
  } else if (isDown(status)) {
    logger().info(QStringLiteral("📱 Initial load with possible connection issue - scheduling modal after grace period"));
    showNetworkModal_ = false;
    initialModalTimer_ = Clock::current().singleShot(kInitialGrace, [self] {
      // If the network came online during the second of grace, completedLoad_ is set and this
      // timer has nothing more to say; a later outage belongs to the other branch.
      if (!self || !self->providers_.networkStatus || self->completedLoad_) return;
      if (!isDown(self->providers_.networkStatus->status())) return;
      logger().info(QStringLiteral("📱 Initial load issue persisted - showing modal"));
      self->showNetworkModal_ = true;
      self->rebuild();
    });
  }
  rebuild();
}

bool AdaptiveAppContent::isShowingNetworkModal() const { return modal_ && modal_->isVisible(); }

void AdaptiveAppContent::rebuild() {
  // Absent providers get neutral values: no network service counts as online, so no overlay, and
  // no app state counts as idle, which shows the loading view.
  const NetworkStatus network = providers_.networkStatus ? providers_.networkStatus->status() : NetworkStatus::online;
  logger().info(QStringLiteral("🌐 Network status: %1, showModal: %2, completedLoad: %3")
                    .arg(networkName(network), flag(showNetworkModal_), flag(completedLoad_)));

  const RequestStatus status = providers_.appState ? providers_.appState->status() : RequestStatus::idle;
  const std::optional<QString> teamId = selectedTeamId();
  content_ = chooseContent(checkDone_, needsOnboarding_, status, teamId);
  switch (content_) {
    case Content::checkingPermissions: logger().info(QStringLiteral("📱 Checking permissions onboarding...")); break;
    case Content::onboarding: logger().info(QStringLiteral("📱 Showing PermissionsOnboardingScreen")); break;
    default:
      logger().info(QStringLiteral("🔍 Build state - AppState: %1, TeamId: %2")
                        .arg(toString(status), teamId.value_or(QStringLiteral("null"))));
      break;
  }
  switch (content_) {
    case Content::loading: logger().info(QStringLiteral("📱 Showing InitialLoadingScreen")); break;
    case Content::library:
      logger().info(QStringLiteral("📱 Showing ResponsiveLibraryLayout with teamId: ") + teamId.value_or(QString()));
      break;
    case Content::signIn:
      if (status == RequestStatus::succeeded) {
        logger().warning(QStringLiteral("⚠️ No team ID found, showing AuthScreen"));
      } else {
        logger().info(QStringLiteral("📱 Showing AuthScreen"));
      }
      break;
    default: break;
  }

  // A view is rebuilt only when what it shows changes kind, so a sign-in
  // screen keeps its typed text across unrelated changes.
  if (builtContent_ != content_ || !contentWidget_) {
    QWidget* next = buildContent(content_);
    // The new view is added and made current before the old one leaves, so the stack is not empty
    // in between. Adding it also gives it a parent and so an owner.
    stack_->addWidget(next);
    stack_->setCurrentWidget(next);
    if (contentWidget_) {
      stack_->removeWidget(contentWidget_);
      // Deleted later, not at once, because a rebuild can be started by a callback of the very
      // widget being replaced, as with the end of onboarding.
      contentWidget_->deleteLater();
    }
    // Both fields are updated before the signal, so a listener sees the new widget. A change of
    // team from "t1" to "t2" is library both times and does not get here.
    contentWidget_ = next;
    builtContent_ = content_;
    emit contentChanged();
  }

  // The status is tested along with the flag, so a rebuild while online removes the overlay even
  // if the flag has not been cleared yet.
  const bool wantModal = showNetworkModal_ && network != NetworkStatus::online && providers_.networkStatus;
  if (wantModal && !modal_) {
    logger().info(QStringLiteral("📱 Showing NetworkStatusModal overlay"));
    QPointer<AdaptiveAppContent> self(this);
    // The overlay's callback only asks for a rebuild, which then decides from the current status
    // whether the overlay stays.
    modal_ = new NetworkStatusModal(*providers_.networkStatus, [self] {
      if (self) self->rebuild();
    }, this);
    // The overlay is a plain child outside the layout, so its size is set here and again in
    // resizeEvent.
    modal_->setGeometry(rect());
    modal_->show();
    modal_->raise();
  } else if (wantModal) {
    // A view added above may lie over the existing overlay, so it is lifted again.
    modal_->raise();
  } else if (modal_) {
    modal_->hide();
    // This may be running inside the overlay's own callback, so deletion waits for the event loop;
    // clearing the pointer lets the next outage create a fresh one.
    modal_->deleteLater();
    modal_ = nullptr;
  }
}

// Returns a widget without a parent; the caller has to put it in the stack, which takes ownership.
QWidget* AdaptiveAppContent::buildContent(Content content) {
  switch (content) {
    // The same plain window with a centred spinner, without a load to follow.
    case Content::checkingPermissions: return new InitialLoadingScreen({});
    case Content::onboarding: {
      QPointer<AdaptiveAppContent> self(this);
      return new PermissionsOnboardingScreen(permissions_, [self] {
        if (!self) return;
        [](QPointer<AdaptiveAppContent> self) -> QCoro::Task<> {
          // Completion is stored first and the view changes only afterwards, so onboarding stays
          // on screen until the service has finished.
          auto mark = self->permissions_.markOnboardingComplete();
          co_await mark;
          if (!self) co_return;
          self->needsOnboarding_ = false;
          self->rebuild();
        }(self);
      });
    }
    case Content::loading: return new InitialLoadingScreen(providers_);
    case Content::library: return createDesktopLibraryScreen(providers_);
    case Content::signIn: return new AuthScreen(authScreenServices(providers_));
  }
  return new QWidget();
}

void AdaptiveAppContent::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (modal_) modal_->setGeometry(rect());
}

void AdaptiveAppContent::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ThemeController::current().colors.windowBackground);
}

}  // namespace app
