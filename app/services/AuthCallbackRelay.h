#pragma once

#include <QObject>
#include <QString>
#include <QUrl>

namespace engine {
class LinkDispatcher;
}

namespace app {

// Where links opened with the app reach a pending social sign-in. On Linux
// the browser ends the sign-in by opening "vantrel://callback?...": the
// desktop starts a second Vantrel with that link, which forwards it to the
// running instance, whose LinkDispatcher hands it on to here. The start-up
// attaches the dispatcher; tests deliver links directly.
class AuthCallbackRelay : public QObject {
  Q_OBJECT

 public:
  explicit AuthCallbackRelay(QObject* parent = nullptr);

  // The app-wide relay.
  static AuthCallbackRelay& shared();

  // Passes on every link that the dispatcher receives from now on. The
  // links the process was started with are not passed on: no sign-in can be
  // waiting for them.
  void attach(engine::LinkDispatcher& links);

  void deliver(const QString& link);

 signals:
  void linkReceived(const QUrl& link);
};

}  // namespace app
