/*
 * Lays out the Apple and Google buttons, the e-mail and password fields, the log-in button and the
 * forgotten-password link, and starts the request behind each. logIn() checks the fields, then
 * runs AuthProvider::signIn() in a coroutine that either resets the navigator to home or shows a
 * failure. Progress comes back separately: the provider's changed signal runs refresh(), which
 * marks the log-in button busy. Requests can outlast the popup, so their coroutines hold it
 * through a QPointer and test it after each wait.
 */
#include "features/auth/screens/SignInPopup.h"

#include "features/auth/AuthMetrics.h"
#include "widgets/navigation/AppNavigator.h"
#include "features/auth/AuthProvider.h"
#include "features/settings/SettingsProvider.h"
#include "features/auth/screens/AuthButton.h"
#include "features/auth/screens/AuthScreen.h"
#include "features/auth/screens/GoogleSignInCompact.h"
#include "widgets/TermsConsentText.h"
#include "theme.h"
#include "utils/Logger.h"
#include "widgets/DesktopModalTextField.h"
#include "widgets/DialogRoute.h"
#include "widgets/ShowToast.h"
#include "widgets/ThemeController.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace app {

namespace {

using Metrics = AuthMetrics::SignInPopup;

// The static is built on first use, so it does not depend on the order in which globals of other
// sources are initialised.
const Logger& logger() {
  static const Logger log(QStringLiteral("SignInPopup"));
  return log;
}

QFrame* line() {
  auto* l = new QFrame;
  l->setFrameShape(QFrame::HLine);
  l->setFixedHeight(Metrics::divider);
  // The hairline colour is set for both palette roles: the auto-filled background is drawn with
  // Window, the frame's own line with WindowText. Setting one alone could leave a second colour in
  // the divider.
  l->setAutoFillBackground(true);
  QPalette p = l->palette();
  p.setColor(QPalette::Window, ThemeController::current().colors.modalHairline);
  p.setColor(QPalette::WindowText, ThemeController::current().colors.modalHairline);
  l->setPalette(p);
  return l;
}

}  // namespace

SignInPopup::SignInPopup(const AuthScreenServices& services, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent), services_(services), onClose_(std::move(onClose)) {
  setObjectName(QStringLiteral("signInPopup"));
  setFixedWidth(Metrics::width);
  // Without a callback from the caller, closing pops the dialog route that holds this popup, so
  // onClose_ can be called without a test from here on.
  if (!onClose_) {
    onClose_ = [this] { DialogRoute::pop(this); };
  }
  const Theme& theme = ThemeController::current();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(Metrics::gap);

  QPointer<SignInPopup> self(this);
  // A copy of its own, so the button handlers can pass the services on without reading them from a
  // popup that may already be closed.
  const AuthScreenServices captured = services_;
  auto* google = new AuthButton(SocialAuthProvider::google, [self, captured] {
    if (!self) return;
    // Close first, then ask for the current context: asked before the pop, it could still name the
    // popup's own route. `self` is not used after this call, as closing may destroy the popup.
    self->onClose_();
    // The popup is gone: outcomes show over the page beneath it.
    GoogleSignInCompact::signIn(QPointer<QWidget>(AppNavigator::currentContext()), captured);
  });
  google->setObjectName(QStringLiteral("popupGoogleButton"));
  auto* apple = new AuthButton(SocialAuthProvider::apple, [self, captured] {
    // Unlike the Google button, this one leaves the popup open and passes it as the view of the
    // sign-in. The returned task is dropped on purpose: a QCoro task starts at once and runs on
    // without its handle.
    AuthScreen::socialSignIn(QPointer<QWidget>(self.data()), captured, SocialAuthProvider::apple);
  });
  apple->setObjectName(QStringLiteral("popupAppleButton"));
  // The same order as on the sign-in screen.
  layout->addWidget(apple);
  layout->addWidget(google);

  auto* divider = new QWidget;
  auto* dividerRow = new QHBoxLayout(divider);
  dividerRow->setContentsMargins(0, 0, 0, 0);
  auto* orLabel = new QLabel(QStringLiteral("or"));
  orLabel->setFont(theme.text.bodySmall.font());
  QPalette muted = orLabel->palette();
  muted.setColor(QPalette::WindowText, theme.colors.onSurface);
  orLabel->setPalette(muted);
  dividerRow->addWidget(line(), 1);
  dividerRow->addWidget(orLabel);
  dividerRow->addWidget(line(), 1);
  layout->addWidget(divider);

  auto* emailField = new DesktopModalTextField(QStringLiteral("Email"));
  emailField->setObjectName(QStringLiteral("emailField"));
  email_ = emailField->lineEdit();
  email_->setObjectName(QStringLiteral("emailInput"));
  email_->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
  auto* passwordField = new DesktopModalTextField(QStringLiteral("Password"));
  passwordField->setObjectName(QStringLiteral("passwordField"));
  password_ = passwordField->lineEdit();
  password_->setObjectName(QStringLiteral("passwordInput"));
  password_->setEchoMode(QLineEdit::Password);
  password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText | Qt::ImhSensitiveData);
  // Enter moves from Email to Password and from there submits, so the form can be completed from
  // the keyboard alone. qOverload picks the setFocus() without arguments.
  connect(email_, &QLineEdit::returnPressed, password_, qOverload<>(&QWidget::setFocus));
  connect(password_, &QLineEdit::returnPressed, this, &SignInPopup::logIn);
  layout->addWidget(emailField);
  layout->addWidget(line());
  layout->addWidget(passwordField);

  logInButton_ = new AuthButton(QStringLiteral("Log In"), AuthButton::Style::primary, [this] { logIn(); });
  logInButton_->setObjectName(QStringLiteral("popupLogInButton"));
  layout->addWidget(logInButton_);

  auto* forgot = new QPushButton(QStringLiteral("Forgot password?"));
  forgot->setObjectName(QStringLiteral("forgotPasswordButton"));
  forgot->setFlat(true);
  forgot->setCursor(Qt::PointingHandCursor);
  forgot->setFont(Theme::font(Metrics::forgotSize));
  QPalette link = forgot->palette();
  link.setColor(QPalette::ButtonText, theme.colors.primary);
  forgot->setPalette(link);
  connect(forgot, &QPushButton::clicked, this, [self] {
    if (!self || !self->services_.auth) return;
    // The popup and provider are parameters, not captures: parameters are copied into the
    // coroutine frame, while captures would die with this temporary lambda at the first
    // suspension.
    [](QPointer<SignInPopup> self, AuthProvider* auth) -> QCoro::Task<> {
      try {
        auto launch = auth->launchPasswordForgot();
        co_await launch;
      } catch (const std::exception&) {
        // The failure is shown only while the popup still exists; if it was closed in the
        // meantime, the error is dropped.
        if (self) AuthScreen::showFailure(self, QStringLiteral("Failed to open forgot password page"));
      }
    }(self, self->services_.auth);
  });
  layout->addWidget(forgot, 0, Qt::AlignHCenter);
  layout->addSpacing(Metrics::bottomSpace);
  layout->addWidget(new TermsConsentText(false, theme.colors.primary));

  if (services_.auth) connect(services_.auth, &AuthProvider::changed, this, &SignInPopup::refresh);
  refresh();
}

std::optional<QString> SignInPopup::missingFieldsText(bool emailEmpty, bool passwordEmpty) {
  // The case with both fields empty must come first, or the single-field tests below would answer
  // for it and ask for the e-mail alone.
  if (emailEmpty && passwordEmpty) return QStringLiteral("Enter your email and password");
  if (emailEmpty) return QStringLiteral("Enter your email");
  if (passwordEmpty) return QStringLiteral("Enter your password");
  return std::nullopt;
}

void SignInPopup::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The form is read top down: typing starts in Email.
  if (email_->text().isEmpty()) email_->setFocus(Qt::PopupFocusReason);
}

void SignInPopup::refresh() {
  // Follows the provider's shared status, so a sign-in started elsewhere, such as with Apple,
  // makes the button busy too.
  const bool pending = services_.auth && services_.auth->state().signIn.status == RequestStatus::pending;
  logInButton_->setBusy(pending);
}

void SignInPopup::logIn() {
  const QString email = email_->text();
  const QString password = password_->text();
  // Kept in members so emailWasEmpty() and passwordWasEmpty() report on the last attempt, not on
  // the current text. Nothing is trimmed: a field holding a single space counts as filled.
  emailEmpty_ = email.isEmpty();
  passwordEmpty_ = password.isEmpty();
  if (const auto missing = missingFieldsText(emailEmpty_, passwordEmpty_)) {
    AuthScreen::showFailure(this, *missing);
    (emailEmpty_ ? email_ : password_)->setFocus();
    return;
  }
  if (!services_.auth) return;
  // Enter in the password field calls logIn() directly, past the button and its busy state, so a
  // second submit has to be stopped here.
  if (services_.auth->state().signIn.status == RequestStatus::pending) return;
  QPointer<SignInPopup> self(this);
  // Everything the coroutine needs is passed by value, for the same lifetime reason as in the
  // forgotten-password handler above.
  [](QPointer<SignInPopup> self, AuthProvider* auth, QString email, QString password) -> QCoro::Task<> {
    // The window is noted before the wait. If signIn() throws after the popup has closed, the
    // toast can still appear over that window, as long as it exists.
    QWidget* window = self ? self->window() : nullptr;
    QPointer<QWidget> toastContext(window);
    try {
      auto signIn = auth->signIn(email, password);
      const bool ok = co_await signIn;
      // With the popup gone neither the result nor the provider is looked at; the outcome is only
      // logged.
      if (!self) {
        logger().warning(QStringLiteral("View disposed during sign-in - navigation skipped"));
        co_return;
      }
      if (ok) {
        if (AppNavigator* nav = AppNavigator::current()) nav->resetToHome();
        co_return;
      }
      // A refusal is not an exception: signIn() returns false and the reason is read from the
      // provider's state, with a general text when it gave none.
      AuthScreen::showFailure(self, auth->state().signIn.error.value_or(
                           QStringLiteral("Login failed. Please check your email and password.")));
    } catch (const std::exception&) {
      if (toastContext) AuthScreen::showFailure(toastContext, QStringLiteral("An error occurred. Please try again later."));
    }
  }(self, services_.auth, email, password);
}

}  // namespace app
