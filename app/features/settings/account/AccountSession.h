#pragma once

#include <QCoroTask>

#include <functional>

namespace app {

class ImagePicker;
class UrlLauncher;

// What the account pages need of the signed-in session and the platform,
// handed in by the app shell so tests can put in their own. UI thread only.
struct AccountSession {
  // AppState::clearToken; may raise (a keychain failure).
  std::function<QCoro::Task<>()> clearToken;
  // AppState::getInitialData without a forced refresh; replaces the team list.
  std::function<QCoro::Task<bool>()> reloadInitialData;
  // The sign-in screen as the only route of the window's root navigator.
  std::function<void()> showSignIn;
  UrlLauncher* urls = nullptr;     // none: links are offered to copy
  ImagePicker* picker = nullptr;   // none: the picture is not changed (logged)
};

}  // namespace app
