#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <vector>

// org.freedesktop.Notifications on the session bus, on a connection of its
// own (so that calls to it really cross the bus): records every Notify and
// sends the signals a user's click or a close would make the server send.
class FakeNotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  struct Notification {
    quint32 id;
    QString summary;
    QStringList actions;
  };

  FakeNotificationServer();
  ~FakeNotificationServer() override;

  // False when there is no session bus or the name is taken.
  bool isServing() const { return serving_; }
  const std::vector<Notification>& received() const { return received_; }

  void click(quint32 id, const QString& actionKey = QStringLiteral("default"));
  void close(quint32 id);

 public slots:
  quint32 Notify(const QString& appName, quint32 replacesId, const QString& appIcon, const QString& summary,
                 const QString& body, const QStringList& actions, const QVariantMap& hints, qint32 expireTimeout);

 private:
  QDBusConnection bus_;
  bool serving_ = false;
  quint32 nextId_ = 7;
  std::vector<Notification> received_;
};
