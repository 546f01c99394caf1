#pragma once

#include "features/shell/AppProviders.h"

#include <QWidget>

namespace app {

class ProgressRing;

// The spinner shown while the initial data load. Shown as the only page
// (after a sign-in link) it moves on by itself once the load succeeded: to
// the library with a selected team, else to the sign-in screen.
class InitialLoadingScreen : public QWidget {
  Q_OBJECT

 public:
  explicit InitialLoadingScreen(const AppProviders& providers, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void onStateChanged();
  void applyTheme();

  AppProviders providers_;
  ProgressRing* ring_ = nullptr;
  bool navigated_ = false;
};

}  // namespace app
