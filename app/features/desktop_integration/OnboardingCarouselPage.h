#pragma once

#include <QWidget>

namespace app {

class OnboardingProvider;

// The top of the sign-in screen: the app's icon, 80 by 80 with rounded
// corners, centred in all the height above the sign-in buttons. Owns its
// OnboardingProvider (always idle). Thread: UI.
class OnboardingCarouselPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr const char* kIconResource = ":/assets/icon/app_icon.png";

  explicit OnboardingCarouselPage(QWidget* parent = nullptr);

  OnboardingProvider* provider() const { return provider_; }
  // Where the icon is drawn.
  QRect iconRect() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  OnboardingProvider* provider_;
  QPixmap icon_;
};

}  // namespace app
