#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace app {

class AuthCallbackRelay;
class UrlLauncher;

// One social sign-in in the user's browser, in place of the system's
// web-authentication sheet: it opens the page and completes with the first
// callback link ("<scheme>://callback...") that carries its own one-time
// state. Links without that state, and links that come while no session
// waits, never complete a sign-in: a link is something any page or program
// can open.
class WebAuthSession : public QObject {
  Q_OBJECT

 public:
  struct Completion {
    std::optional<QUrl> url;
    std::optional<QString> error;
  };

  WebAuthSession(UrlLauncher& launcher, AuthCallbackRelay& links, QString callbackScheme, QString state,
                 QObject* parent = nullptr);

  // A fresh unguessable state value (128 random bits, URL-safe).
  static QString newState();

  const QString& state() const { return state_; }

  // Opens the page; false when the browser could not be started.
  bool start(const QUrl& url);
  // Ends the session with an error (a newer sign-in took over).
  void cancel(const QString& error);
  bool isDone() const { return done_; }

  // Waits until the session completes.
  QCoro::Task<Completion> completion();

  // A callback's parameter, looked up the ways the service may send it: the
  // query, a fragment that begins with "?", or a fragment that is a path
  // with a query of its own.
  static std::optional<QString> callbackParameter(const QUrl& url, const QString& name);

 signals:
  void completed();

 private:
  void onLink(const QUrl& url);
  void finish(Completion completion);

  UrlLauncher& launcher_;
  QString callbackScheme_;
  QString state_;
  bool listening_ = false;
  bool done_ = false;
  Completion completion_;
};

}  // namespace app
