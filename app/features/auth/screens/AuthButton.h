#pragma once

#include "services/SocialAuthProvider.h"

#include <QAbstractButton>

#include <functional>
#include <optional>

namespace app {

class ProgressRing;

// The rounded buttons of the sign-in screens: a social provider's button
// (its logo and "Continue with ..."), the filled primary "Log In", or the
// plain transparent one. While busy it shows a progress circle instead of
// its text and ignores presses.
class AuthButton : public QAbstractButton {
  Q_OBJECT

 public:
  enum class Style { social, primary, plain };

  AuthButton(const QString& text, Style style, std::function<void()> onPressed, QWidget* parent = nullptr);
  // A provider's button with its logo.
  AuthButton(SocialAuthProvider provider, std::function<void()> onPressed, QWidget* parent = nullptr);

  void setBusy(bool busy);
  bool isBusy() const { return busy_; }
  QSize sizeHint() const override;

  static QPixmap logo(SocialAuthProvider provider, int size, qreal devicePixelRatio);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Style style_;
  std::optional<SocialAuthProvider> provider_;
  std::function<void()> onPressed_;
  bool busy_ = false;
  ProgressRing* ring_ = nullptr;
};

}  // namespace app
