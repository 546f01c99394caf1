#pragma once

#include "runner/channels/NotificationPoster.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

namespace platform {
class UserNotificationCenter;
}

namespace runner {

class MacNativeApiClient;
class MainWindow;
class UploadEngine;
class UploadSessionStore;

// The application's answers to the platform: launch, reopen, last window
// closed, notifications. Thread: main thread.
class AppDelegate : public QObject, public NotificationPoster {
  Q_OBJECT

 public:
  // What the launch and the notifications use; each outlives the delegate.
  struct Services {
    MacNativeApiClient* apiClient = nullptr;
    UploadEngine* uploadEngine = nullptr;
    UploadSessionStore* sessionStore = nullptr;
    platform::UserNotificationCenter* notificationCenter = nullptr;
  };

  explicit AppDelegate(Services services, QObject* parent = nullptr);

  bool macNotificationsEnabled = false;

  void applicationWillFinishLaunching();
  // Loads the API client's stored token first, so that a relaunch resumes
  // the stored upload sessions; then resumes them and ages out old ones.
  QCoro::Task<> applicationDidFinishLaunching();
  bool applicationShouldTerminateAfterLastWindowClosed();
  bool applicationSupportsSecureRestorableState();
  // The application is asked to show itself again while running (a second
  // launch here). Always true.
  bool applicationShouldHandleReopen(MainWindow* mainWindow, bool hasVisibleWindows);

  void showNativeNotification(const QString& title, const QString& body) override;
  void resumeNativeUploadSessions();

 private:
  Services services_;
};

}  // namespace runner
