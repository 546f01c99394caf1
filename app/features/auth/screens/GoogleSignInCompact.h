#pragma once

#include "features/shell/AppProviders.h"
#include "widgets/AnimationController.h"

#include <QWidget>

class QLabel;

namespace app {

class ProgressRing;

// The page shown while the Google sign-in runs in the browser.
class GoogleSignInCompact : public QWidget {
  Q_OBJECT

 public:
  explicit GoogleSignInCompact(const AppProviders& providers, QWidget* parent = nullptr);

  QString statusText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void refresh();
  void start();

  AppProviders providers_;
  AnimationController appear_;
  QWidget* column_ = nullptr;
  ProgressRing* ring_ = nullptr;
  QLabel* check_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* hint_ = nullptr;
};

}  // namespace app
