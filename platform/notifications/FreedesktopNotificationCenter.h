#pragma once

#include "platform/notifications/UserNotificationCenter.h"

#include <QHash>
#include <QObject>

class QDBusConnection;

namespace platform {

// org.freedesktop.Notifications on the session bus. A notification with a
// payload offers the "default" action (a click on it); the server's
// ActionInvoked for it hands the payload to the tap handler. Joins the bus
// at the first notification. Lives on the thread that made it, which must
// run an event loop.
class FreedesktopNotificationCenter : public QObject, public UserNotificationCenter {
  Q_OBJECT

 public:
  FreedesktopNotificationCenter();

  void add(const NotificationRequest& request,
           std::function<void(const std::optional<QString>& error)> completion) override;
  void setTapHandler(TapHandler handler) override { tapHandler_ = std::move(handler); }

 private slots:
  void onActionInvoked(quint32 id, const QString& actionKey);
  void onNotificationClosed(quint32 id, quint32 reason);

 private:
  void listen(QDBusConnection& bus);

  bool listenAsked_ = false;
  bool listening_ = false;
  QHash<quint32, QString> payloads_;  // by the server's id, until closed or clicked
  TapHandler tapHandler_;
};

}  // namespace platform
