#pragma once

#include "utils/ClockTimer.h"

#include <QCoroTask>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <array>
#include <chrono>
#include <functional>
#include <optional>

class QLabel;
class QScrollArea;

namespace app {

class OnboardingMainButton;
class PermissionCard;
class PermissionsService;

// The first-run permissions screen: a card per permission (microphone,
// accessibility, screen capture) that asks the runner for it and follows
// the grant, a hint once something missing at opening was granted here, and a
// continue button that warns about what is still missing before it calls
// `onContinue`. It checks the permissions itself at opening, again whenever
// the app returns to the foreground, and polls after a refused request.
// Closing it (destroying it) ends its polls; answers that arrive later
// change nothing. UI thread only.
class PermissionsOnboardingScreen : public QWidget {
  Q_OBJECT

 public:
  enum class Permission { microphone, accessibility, screenCapture };  // card order
  enum class MainButton { busy, continueToApp, continueAnyway };

  static constexpr std::chrono::milliseconds kMicrophoneSettle{1000};
  static constexpr std::chrono::milliseconds kScreenCapturePollInterval{2000};
  static constexpr int kScreenCapturePollAttempts = 15;
  static constexpr std::chrono::milliseconds kAccessibilityPollInterval{1000};
  static constexpr int kAccessibilityPollAttempts = 60;
  // After the app comes back to the foreground, beside the re-check at once:
  // the runner's probes may see a just-started sound server a little late.
  static constexpr std::array<std::chrono::milliseconds, 3> kForegroundRechecks{
      std::chrono::milliseconds(300), std::chrono::milliseconds(1000), std::chrono::milliseconds(2000)};

  PermissionsOnboardingScreen(PermissionsService& permissions, std::function<void()> onContinue,
                              QWidget* parent = nullptr);
  ~PermissionsOnboardingScreen() override;

  // As last seen; screen capture, once granted, stays granted.
  bool isGranted(Permission permission) const { return granted_[index(permission)]; }
  bool isRequesting(Permission permission) const { return requesting_[index(permission)]; }
  // The card's status line in place of its description, none when it shows the description.
  std::optional<QString> status(Permission permission) const { return status_[index(permission)]; }
  bool showsRestartHint() const { return showRestartHint_; }
  bool isScreenCapturePolling() const { return screenCapturePoll_.timer.isActive(); }
  bool isAccessibilityPolling() const { return accessibilityPoll_.timer.isActive(); }
  bool allGranted() const;
  MainButton mainButton() const;
  static QString mainButtonText(MainButton button);

  // The warning of the continue dialog for what is still missing (granted flags).
  static QString warningText(bool microphone, bool screenCapture, bool accessibility);
  // The card's texts.
  static QString title(Permission permission);
  static QString description(Permission permission);
  // While a request runs, and after it, for a permission still missing:
  // what this computer lacks, in the runner's words when it sent them.
  static QString checkingText(Permission permission);
  static QString missingText(Permission permission, const QVariantMap& details);
  static const char* key(Permission permission);

  // The steps behind the buttons and timers; tests call them as the user would.
  QCoro::Task<> checkPermissions();
  QCoro::Task<> recheck();
  QCoro::Task<> requestMicrophone();
  QCoro::Task<> requestScreenCapture();
  QCoro::Task<> requestAccessibility();
  QCoro::Task<> continuePressed();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static int index(Permission permission) { return int(permission); }
  void apply(const QVariantMap& answer);
  // A grant seen after the first check sets the restart hint.
  void setGranted(Permission permission, bool granted);
  struct Poll {
    ClockTimer timer;
    int attempts = 0;
    int generation = 0;  // which start a tick belongs to
  };
  // Screen capture and accessibility: ask, and poll while refused.
  QCoro::Task<> requestThenPoll(Permission permission);
  QCoro::Task<bool> ask(Permission permission);
  QCoro::Task<bool> probe(Permission permission);
  Poll& pollOf(Permission permission);
  void startPoll(Permission permission);
  QCoro::Task<> pollTick(Permission permission, int generation);
  void onForeground();
  void refresh();
  void fitPanel();

  PermissionsService& permissions_;
  std::function<void()> onContinue_;

  std::array<bool, 3> granted_{};
  std::array<bool, 3> requesting_{};
  std::array<std::optional<QString>, 3> status_{};
  QVariantMap details_;  // the last check's "details"
  bool showRestartHint_ = false;
  bool firstCheckDone_ = false;
  bool dialogOpen_ = false;

  Poll screenCapturePoll_;
  Poll accessibilityPoll_;
  std::array<ClockTimer, kForegroundRechecks.size()> foregroundRechecks_;

  QWidget* panel_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QLabel* heading_ = nullptr;
  QLabel* intro_ = nullptr;
  std::array<PermissionCard*, 3> cards_{};
  QLabel* restartHint_ = nullptr;
  OnboardingMainButton* mainButton_ = nullptr;
};

}  // namespace app
