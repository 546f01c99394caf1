#pragma once

#include <QObject>
#include <QString>

namespace platform {
class UserNotificationCenter;
}

namespace runner {

class MacNativeApiClient;
class MacNativeBackgroundUploadManager;
class MacNativeUploadSessionStorage;
class MainWindow;

// The application's answers to the platform: launch, reopen, last window
// closed, notifications.
class AppDelegate : public QObject {
  Q_OBJECT

 public:
  struct Services {
    MacNativeApiClient* apiClient = nullptr;
    MacNativeBackgroundUploadManager* uploadManager = nullptr;
    MacNativeUploadSessionStorage* sessionStorage = nullptr;
    platform::UserNotificationCenter* notificationCenter = nullptr;
  };
  static Services sharedServices();

  explicit AppDelegate(Services services = sharedServices(), QObject* parent = nullptr);

  bool macNotificationsEnabled = false;

  void applicationWillFinishLaunching();
  void applicationDidFinishLaunching();
  bool applicationShouldTerminateAfterLastWindowClosed();
  bool applicationSupportsSecureRestorableState();
  // The application is asked to show itself again while running (a second
  // launch on Linux). Always true.
  bool applicationShouldHandleReopen(MainWindow* mainWindow, bool hasVisibleWindows);

  void showNativeNotification(const QString& title, const QString& body);
  void resumeNativeUploadSessions();

 private:
  Services services_;
};

}  // namespace runner
