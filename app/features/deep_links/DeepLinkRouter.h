#pragma once

#include "features/deep_links/DeepLink.h"
#include "utils/ClockTimer.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <list>
#include <optional>

namespace engine {
class LinkDispatcher;
}

namespace app {

class AuthCallbackRelay;
class LinkSession;
class RootNavigator;

// Acts on links opened with the app: shared recordings open in the shared
// screen, clone-share links import a shared copy, sign-in callbacks go to
// the relay, where only the sign-in that this app started (its one-time
// state) accepts them. Links that need the navigator or the user's data are
// parked until the first frame or the end of the initial load.
class DeepLinkRouter : public QObject {
  Q_OBJECT

 public:
  // The share intake's hooks (a shared file waiting for start-up); empty
  // ones mean no such file.
  struct SharedFileHooks {
    std::function<bool()> hasWaitingSharedFile;
    std::function<void()> markShareReadyToProcess;
  };

  DeepLinkRouter(LinkSession& session, RootNavigator& navigator, AuthCallbackRelay& relay,
                 QObject* parent = nullptr);
  ~DeepLinkRouter() override;

  void setSharedFileHooks(SharedFileHooks hooks);
  // Host names accepted for web links to shared recordings; by default
  // built on first use from the configuration's web URL.
  void setSupportedShareHosts(QSet<QString> hosts);

  // Subscribes to the links forwarded from now on, then acts on the first
  // link the process was started with.
  void start(engine::LinkDispatcher& links);

  // The two variants of the pending-link step, run after the first frame.
  void handlePendingLinksDataLoaded();
  void handlePendingLinksAfterLoad();

  // A link opened while the app runs.
  void handleRunningLink(const QString& link);
  // The link the process was started with.
  void handleInitialLink(const QString& link);

  const std::optional<QString>& pendingSharedId() const { return pendingSharedId_; }
  bool hasPendingCloneShare() const { return pendingCloneShareToken_.has_value(); }
  bool isWaitingForSignIn() const { return waitingForSignIn_; }

 private:
  DeepLink classify(const QUrl& link);
  // A sign-in callback or token link: to the relay, or logged and ignored.
  void handleSignInLink(const QUrl& link, bool initial);
  void handleSharedContent(const QString& sharedId);
  void handleCloneShare(const QString& token, bool resetNavStack);
  void showCloneShareAuthToast();
  void navigateToLoginScreen();
  void setupPendingDeepLinkAuthListener();
  void onSessionChanged();
  void setDeepLinkFlagIfContext();
  void processWaitingSharedFile(const QString& logLine);
  // Runs `step` after the next frame, when the navigator has a context then.
  void afterNextFrame(std::function<void()> step);

  LinkSession& session_;
  RootNavigator& navigator_;
  AuthCallbackRelay& relay_;
  SharedFileHooks sharedFileHooks_;
  std::optional<QSet<QString>> supportedShareHosts_;
  std::optional<QString> pendingSharedId_;
  std::optional<QString> pendingCloneShareToken_;
  bool waitingForSignIn_ = false;
  std::list<ClockTimer> frameTimers_;
  int runningSteps_ = 0;
  // Bumped by each link that opens something: a step of an older one that
  // has not run yet is dropped, so a flood opens only its last link.
  quint64 sharedLinks_ = 0;
  quint64 cloneShareLinks_ = 0;
};

}  // namespace app
