#pragma once

#include <QObject>

namespace app {

// The sign-in carousel's state holder, made and disposed with its page.
// Nothing moves it out of idle: the page shows the app's icon.
class OnboardingProvider : public QObject {
  Q_OBJECT

 public:
  enum class State { idle };

  explicit OnboardingProvider(QObject* parent = nullptr);
  ~OnboardingProvider() override;

  State state() const { return state_; }
  // Providers alive now, to check that each sign-in screen makes and drops one.
  static int liveCount();

 signals:
  void changed();

 private:
  State state_ = State::idle;
};

}  // namespace app
