#pragma once

#include <QVariantMap>
#include <QWidget>

#include <functional>

namespace app {

// The first-run permissions screen: one card per permission the app needs
// and a continue button that runs the caller's callback.
class PermissionsOnboardingScreen : public QWidget {
  Q_OBJECT

 public:
  PermissionsOnboardingScreen(QVariantMap permissions, std::function<void()> onContinue, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace app
