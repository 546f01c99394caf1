/*
 * Answers the link code's session questions from AppState and ApiClient and merges both change
 * signals into one, so a listener has to read the state again to learn what changed.
 */
#include "features/deep_links/AppStateLinkSession.h"

#include "features/session/AppState.h"
#include "services/ApiClient.h"

namespace app {

AppStateLinkSession::AppStateLinkSession(AppState& appState, ApiClient& api, QObject* parent)
    : LinkSession(parent), appState_(appState), api_(api) {
  connect(&appState_, &AppState::changed, this, &LinkSession::changed);
  connect(&api_, &ApiClient::changed, this, &LinkSession::changed);
}

RequestStatus AppStateLinkSession::status() const { return appState_.status(); }

// A token that is present but empty counts as no session.
bool AppStateLinkSession::hasSession() const { return api_.token().has_value() && !api_.token()->isEmpty(); }

void AppStateLinkSession::setDeepLinkProcessing(bool processing) { appState_.setDeepLinkProcessing(processing); }

}  // namespace app
