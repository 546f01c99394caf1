#pragma once

#include "features/auth/screens/AuthScreenServices.h"

#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

namespace app {

class AuthButton;

// The e-mail and password form in the "Log In" sheet.
class SignInPopup : public QWidget {
  Q_OBJECT

 public:
  SignInPopup(const AuthScreenServices& services, std::function<void()> onClose, QWidget* parent = nullptr);

  // Runs the log-in with what is typed.
  void logIn();
  bool emailWasEmpty() const { return emailEmpty_; }
  bool passwordWasEmpty() const { return passwordEmpty_; }
  // What the user is asked for when fields are left empty; none when both are filled.
  static std::optional<QString> missingFieldsText(bool emailEmpty, bool passwordEmpty);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh();

  AuthScreenServices services_;
  std::function<void()> onClose_;
  QLineEdit* email_ = nullptr;
  QLineEdit* password_ = nullptr;
  AuthButton* logInButton_ = nullptr;
  bool emailEmpty_ = false;
  bool passwordEmpty_ = false;
};

}  // namespace app
