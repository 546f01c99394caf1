#pragma once

#include "services/SocialAuthProvider.h"
#include "services/models/InitialDataResponse.h"

#include <functional>
#include <QCoroTask>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <optional>

namespace app {

class ApiClient;
class AuthCallbackRelay;
class UrlLauncher;
class WebAuthSession;

// The client of the session and account routes: initial data, sign-in with
// e-mail and password or through a social provider in the browser, the
// password-reset page, team settings and the account-deletion schedule.
// Every operation but launchAuthUrl2 logs its failure and raises it.
class AuthService {
 public:
  AuthService(ApiClient& client, UrlLauncher& launcher, AuthCallbackRelay& callbacks);
  ~AuthService();
  AuthService(const AuthService&) = delete;
  AuthService& operator=(const AuthService&) = delete;

  // GET "/init". ApiException for a status other than 200, JsonReadError for
  // an answer that does not read.
  QCoro::Task<InitialDataResponse> fetchInitialData();
  // POST "/account/login"; the token. AppException with the text to show,
  // or the RequestFailure when there was no answer.
  QCoro::Task<QString> signIn(QString email, QString password);
  // Opens the provider's sign-in page and waits for its callback link; the
  // token, or none when the sign-in failed or was given up. A newer call
  // gives up the one still waiting. AppException when no browser opened;
  // `onBrowserOpened` runs once one did.
  QCoro::Task<std::optional<QString>> launchAuthUrl2(SocialAuthProvider provider,
                                                     std::optional<QString> redirectUrl = std::nullopt,
                                                     std::function<void()> onBrowserOpened = {});
  // Opens the web app's password-reset page; AppException when it cannot.
  QCoro::Task<> launchPasswordForgot();
  // PUT "/team/<teamId>/settings" {"fileOptions": ...}; ApiException without a status otherwise.
  QCoro::Task<> updateTeamSettings(QJsonObject fileOptions, QString teamId);
  // PUT "/account/deletion-schedule"; the answer's "data" map.
  QCoro::Task<QJsonObject> scheduleAccountDeletion();

  // The token of a callback link: from the query parameter "token", a
  // fragment that begins with "?", or a fragment that is a path with a query.
  static std::optional<QString> tokenFromCallback(const QUrl& url);
  // The sign-in page with "redirectUrl" set to `redirect` (other parameters kept).
  static QUrl authUrlWithRedirect(const QUrl& page, const QString& redirect);

 private:
  ApiClient& client_;
  UrlLauncher& launcher_;
  AuthCallbackRelay& callbacks_;
  QPointer<WebAuthSession> pending_;
};

}  // namespace app
