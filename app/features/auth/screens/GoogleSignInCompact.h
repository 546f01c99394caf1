#pragma once

#include "features/auth/screens/AuthScreenServices.h"
#include "widgets/AnimationController.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>

class QLabel;

namespace app {

class ProgressRing;

// The page shown while the Google sign-in runs in the browser.
class GoogleSignInCompact : public QWidget {
  Q_OBJECT

 public:
  explicit GoogleSignInCompact(const AuthScreenServices& services, QWidget* parent = nullptr);

  // Starts the Google sign-in from `view`; the page is pushed only once the
  // browser has opened, so a sign-in that cannot start leaves the user on
  // `view` with its error toast.
  static QCoro::Task<> signIn(QPointer<QWidget> view, AuthScreenServices services);

  QString statusText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();

  AuthScreenServices services_;
  AnimationController appear_;
  QWidget* column_ = nullptr;
  ProgressRing* ring_ = nullptr;
  QLabel* check_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* hint_ = nullptr;
};

}  // namespace app
