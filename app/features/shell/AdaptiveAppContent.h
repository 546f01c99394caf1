#pragma once

#include "features/shell/AppProviders.h"
#include "services/NetworkStatus.h"
#include "services/RequestStatus.h"
#include "utils/ClockTimer.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <chrono>
#include <optional>

class QStackedLayout;

namespace app {

class NetworkStatusModal;
class PermissionsService;

// The home of the root navigator: the permissions onboarding when it is
// needed, then the loading screen, the library or the sign-in screen as the
// initial data and the selected team say; and over all of it the outage
// overlay when the service stays unreachable.
class AdaptiveAppContent : public QWidget {
  Q_OBJECT

 public:
  enum class Content { checkingPermissions, onboarding, loading, library, signIn };

  static constexpr std::chrono::seconds kMidSessionGrace{15};
  static constexpr std::chrono::seconds kInitialGrace{1};

  AdaptiveAppContent(const AppProviders& providers, PermissionsService& permissions, QWidget* parent = nullptr);
  ~AdaptiveAppContent() override;

  // What fills the window for these facts.
  static Content chooseContent(bool checkDone, bool needsOnboarding, RequestStatus status,
                               const std::optional<QString>& teamId);
  // The permissions outcome of the process (needs onboarding or not), none
  // before a check finished; a later home view takes it.
  static std::optional<bool> rememberedOnboardingOutcome();
  static void forgetOnboardingOutcome();  // tests

  Content content() const { return content_; }
  bool isCheckDone() const { return checkDone_; }
  bool needsOnboarding() const { return needsOnboarding_; }
  bool wantsNetworkModal() const { return showNetworkModal_; }
  bool hasCompletedLoad() const { return completedLoad_; }
  // The overlay is on screen.
  bool isShowingNetworkModal() const;
  QWidget* contentWidget() const { return contentWidget_; }

 signals:
  // A view of another kind replaced the content.
  void contentChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void checkPermissions();
  void onNetworkStatusChanged();
  void rebuild();
  QWidget* buildContent(Content content);
  std::optional<QString> selectedTeamId() const;

  AppProviders providers_;
  PermissionsService& permissions_;
  QStackedLayout* stack_ = nullptr;
  QPointer<QWidget> contentWidget_;
  QPointer<NetworkStatusModal> modal_;
  std::optional<Content> builtContent_;
  Content content_ = Content::checkingPermissions;

  bool checkDone_ = false;
  bool needsOnboarding_ = false;
  bool checkingPermissions_ = false;
  std::optional<NetworkStatus> lastNetworkStatus_;
  bool completedLoad_ = false;
  bool showNetworkModal_ = false;
  ClockTimer statusPageTimer_;
  ClockTimer initialModalTimer_;
};

}  // namespace app
