#pragma once

#include "features/auth/AuthState.h"
#include "services/SocialAuthProvider.h"

#include <functional>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

namespace app {

class AppState;
class AuthService;
class SettingsProvider;

// The state of the sign-in flow that the sign-in screens drive and watch.
// Every successful sign-in ends in AppState::updateToken.
class AuthProvider : public QObject {
  Q_OBJECT

 public:
  AuthProvider(AuthService& authService, AppState& appState, QObject* parent = nullptr);

  // Where a social sign-up is noted for the registration report (the view tree's).
  void setSettingsProvider(SettingsProvider* settings) { settings_ = settings; }

  const AuthState& state() const { return state_; }

  QCoro::Task<bool> signIn(QString email, QString password);
  // The outcome is in state().signIn; a sign-in that ends without a token
  // goes back to idle.
  // `onBrowserOpened` runs once the sign-in page is open in the browser.
  QCoro::Task<> authenticateVia(SocialAuthProvider provider, std::function<void()> onBrowserOpened = {});
  // AppException "Failed to launch password forgot page" when the page cannot be opened.
  QCoro::Task<> launchPasswordForgot();

 signals:
  void changed();

 private:
  void setSignIn(AuthState::SignInState signIn);

  AuthService& authService_;
  AppState& appState_;
  QPointer<SettingsProvider> settings_;
  AuthState state_;
};

}  // namespace app
