#pragma once

#include <QWidget>

#include <functional>

namespace app {

// The first-run survey sheet. For now one welcome card with "Get Started";
// the survey and its voice test come with the onboarding feature. It calls
// onComplete once; with dismissOnComplete off its caller closes it.
class OnboardingSheet : public QWidget {
  Q_OBJECT

 public:
  OnboardingSheet(std::function<void()> onComplete, bool dismissOnComplete, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void complete();

  std::function<void()> onComplete_;
  bool dismissOnComplete_;
  bool completed_ = false;
};

}  // namespace app
