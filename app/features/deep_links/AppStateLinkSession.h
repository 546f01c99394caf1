#pragma once

#include "features/deep_links/LinkSession.h"

namespace app {

class ApiClient;
class AppState;

// The link session of the running app: AppState's status and deep-link
// flag, ApiClient's token.
class AppStateLinkSession : public LinkSession {
  Q_OBJECT

 public:
  AppStateLinkSession(AppState& appState, ApiClient& api, QObject* parent = nullptr);

  RequestStatus status() const override;
  bool hasSession() const override;
  void setDeepLinkProcessing(bool processing) override;

 private:
  AppState& appState_;
  ApiClient& api_;
};

}  // namespace app
