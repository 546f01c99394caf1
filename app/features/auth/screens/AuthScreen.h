#pragma once

#include "features/auth/screens/AuthScreenServices.h"
#include "services/SocialAuthProvider.h"

#include <functional>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>

namespace app {

class AuthButton;

// The sign-in screen: the app's welcome above the Apple, Google and "Log In"
// buttons. Each new one may open the first-run onboarding sheet once.
class AuthScreen : public QWidget {
  Q_OBJECT

 public:
  explicit AuthScreen(const AuthScreenServices& services, QWidget* parent = nullptr);

  // Social sign-in from a button of the screen or of the popup; shared by both.
  // `onBrowserOpened` runs once the provider's page is open in the browser.
  static QCoro::Task<> socialSignIn(QPointer<QWidget> view, AuthScreenServices services, SocialAuthProvider provider,
                                    QString disposedWarning = QStringLiteral("View disposed during authentication - navigation skipped"),
                                    std::function<void()> onBrowserOpened = {});
  // A failed sign-in as an error toast (the cross glyph), shared by every sign-in view.
  static void showFailure(QWidget* context, const QString& text);
  // Opens the e-mail form over the window.
  void openSignInPopup();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void runOnboardingCheck();

  AuthScreenServices services_;
};

}  // namespace app
