#pragma once

#include <QWidget>

namespace app {

// The top of the sign-in screen: the app's icon and name. The carousel of
// first-run pages comes with the onboarding feature.
class OnboardingCarouselPage : public QWidget {
  Q_OBJECT

 public:
  explicit OnboardingCarouselPage(QWidget* parent = nullptr);
};

}  // namespace app
