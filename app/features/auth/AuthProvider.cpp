/*
 * Runs each sign-in as a coroutine: it publishes pending, awaits AuthService for a token, passes
 * the token to AppState and then publishes the outcome through state_ and changed(). A failed
 * sign-in ends as text in the state and isn't thrown to the awaiting caller. The password page
 * works the other way: it leaves the state alone and reports failure by throwing.
 */
#include "features/auth/AuthProvider.h"

#include "features/session/AppState.h"
#include "features/settings/SettingsProvider.h"
#include "services/ApiException.h"
#include "services/AppException.h"
#include "services/AuthService.h"
#include "services/RequestFailure.h"
#include "utils/Logger.h"

namespace app {
namespace {

const Logger& logger() {
  static const Logger instance(QStringLiteral("AuthProvider"));
  return instance;
}

// The message of the app's own failures, as the user reads it; none for any
// other fault.
std::optional<QString> userMessage(const std::exception& e) {
  // A pointer dynamic_cast gives null on a mismatch, so the types are tried in turn. With nullopt
  // the callers fall back to a general sentence of their own.
  if (const auto* failure = dynamic_cast<const AppException*>(&e)) return failure->message();
  if (const auto* failure = dynamic_cast<const ApiException*>(&e)) return failure->message();
  if (const auto* failure = dynamic_cast<const RequestFailure*>(&e)) return failure->describe();
  return std::nullopt;
}

}  // namespace

AuthProvider::AuthProvider(AuthService& authService, AppState& appState, QObject* parent)
    : QObject(parent), authService_(authService), appState_(appState) {}

// The state is replaced before the signal, so a slot that reads state() sees the new value.
void AuthProvider::setSignIn(AuthState::SignInState signIn) {
  state_ = state_.copyWith(std::move(signIn));
  emit changed();
}

QCoro::Task<bool> AuthProvider::signIn(QString email, QString password) {
  // The provider can be destroyed while the coroutine is suspended, so self is tested after an
  // await before any member is used.
  QPointer<AuthProvider> self(this);
  setSignIn({RequestStatus::pending, std::nullopt});
  std::optional<QString> error;
  try {
    auto signIn = authService_.signIn(email, password);
    const QString token = co_await signIn;
    // The next call goes through the member appState_, so the test is needed here as well as after
    // the try block.
    if (!self) co_return false;
    auto update = appState_.updateToken(token);
    co_await update;
  } catch (const std::exception& e) {
    error = userMessage(e).value_or(QStringLiteral("An error occurred during sign in"));
  }
  if (!self) co_return false;
  if (error) {
    // The service logged the failure already.
    setSignIn({RequestStatus::failed, error});
    co_return false;
  }
  setSignIn({RequestStatus::succeeded, std::nullopt});
  co_return true;
}

QCoro::Task<> AuthProvider::authenticateVia(SocialAuthProvider provider, std::function<void()> onBrowserOpened) {
  QPointer<AuthProvider> self(this);
  setSignIn({RequestStatus::pending, std::nullopt});
  // settings_ is null when none was set or the object has been destroyed; the sign-in then goes on
  // without the note.
  if (settings_) settings_->pendingSignUpMethod = provider.value();
  std::optional<QString> error;
  try {
    logger().info(QStringLiteral("🔑 Starting authentication with ") + provider.displayName());
    auto launch = authService_.launchAuthUrl2(provider, std::nullopt, std::move(onBrowserOpened));
    const std::optional<QString> token = co_await launch;
    if (!self) co_return;
    // No token is an outcome of its own, apart from an exception: it leads to idle with no error
    // text, and updateToken isn't called.
    if (!token) {
      logger().info(QStringLiteral("🔄 Sign-in in the browser ended without a token"));
      // Given up in the browser: the buttons are usable again.
      setSignIn({RequestStatus::idle, std::nullopt});
      co_return;
    }
    auto update = appState_.updateToken(*token);
    co_await update;
  } catch (const std::exception& e) {
    error = userMessage(e).value_or(QStringLiteral("An error occurred during authentication"));
  }
  if (!self) co_return;
  if (error) {
    logger().severe(QStringLiteral("❌ Error during %1 authentication").arg(provider.displayName()), error);
    setSignIn({RequestStatus::failed, error});
    co_return;
  }
  // Done without setSignIn so that the success line is logged before the slots of changed() run.
  state_ = state_.copyWith({RequestStatus::succeeded, std::nullopt});
  logger().info(QStringLiteral("✅ Authentication successful with ") + provider.displayName());
  emit changed();
}

QCoro::Task<> AuthProvider::launchPasswordForgot() {
  logger().info(QStringLiteral("🔗 Launching password forgot flow"));
  std::optional<QString> error;
  try {
    auto launch = authService_.launchPasswordForgot();
    co_await launch;
  } catch (const std::exception& e) {
    // The raw what() text goes only to the log; the caller gets the fixed message thrown below.
    error = QString::fromUtf8(e.what());
  }
  if (error) {
    logger().severe(QStringLiteral("❌ Error launching password forgot URL"), error);
    throw AppException(QStringLiteral("Failed to launch password forgot page"));
  }
  logger().info(QStringLiteral("✅ Password forgot URL launched successfully"));
}

}  // namespace app
