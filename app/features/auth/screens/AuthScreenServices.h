#pragma once

namespace app {

class AppState;
class AuthProvider;
class FeatureFlagsService;
class Preferences;

// What the sign-in views read of the app's holders; the start-up fills it
// and owns each one. A null entry leaves that part out (no sign-in without
// `auth`, no expired-session toast or deep-link check without `appState`,
// no onboarding sheet without `preferences`).
struct AuthScreenServices {
  AuthProvider* auth = nullptr;
  AppState* appState = nullptr;
  FeatureFlagsService* featureFlagsService = nullptr;  // the onboarding page's flags
  Preferences* preferences = nullptr;                  // whether the onboarding sheet was done
};

}  // namespace app
