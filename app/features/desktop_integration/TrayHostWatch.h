#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>

class QDBusServiceWatcher;

namespace app {

// Tells when a tray host may have come after start: the status-notifier
// watcher appearing on the session bus, or a host registering with it.
// UI thread only.
class TrayHostWatch : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kService = "org.kde.StatusNotifierWatcher";
  static constexpr const char* kPath = "/StatusNotifierWatcher";

  TrayHostWatch(std::function<void()> onHostMayHaveAppeared, QDBusConnection bus = QDBusConnection::sessionBus(),
                QObject* parent = nullptr);
  ~TrayHostWatch() override;

  // The watcher's own answer: a host is registered with it now.
  static bool hostRegistered(const QDBusConnection& bus = QDBusConnection::sessionBus());

 private slots:
  void onHostRegistered();

 private:
  std::function<void()> onHostMayHaveAppeared_;
  QDBusConnection bus_;
  QDBusServiceWatcher* service_ = nullptr;
};

}  // namespace app
