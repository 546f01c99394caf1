/*
 * Responds to the application's launch, reopen and last-window events and posts native
 * notifications. The work goes through a set of service pointers given to the constructor, with
 * sharedServices() supplying the process-wide instances. Once launching has finished, it resumes
 * incomplete uploads and then cleans up old upload sessions.
 */
#include "AppDelegate.h"

#include "MacNativeApiClient.h"
#include "MacNativeBackgroundUploadManager.h"
#include "MacNativeUploadSessionStorage.h"
#include "MainWindow.h"
#include "RunnerLog.h"

#include "platform/notifications/UserNotificationCenter.h"

#include <QApplication>
#include <QUuid>
#include <QWidget>

namespace runner {

AppDelegate::Services AppDelegate::sharedServices() {
  return {&MacNativeApiClient::shared(), &MacNativeBackgroundUploadManager::shared(),
          &MacNativeUploadSessionStorage::shared(), &platform::UserNotificationCenter::current()};
}

// The service pointers are kept as passed and used without null checks, so they must be set and
// stay valid as long as the delegate uses them.
AppDelegate::AppDelegate(Services services, QObject* parent)
    : QObject(parent), services_(services) {
  consoleLine(QStringLiteral("🎯 AppDelegate initializing..."));
  macNotificationsEnabled = false;
  // Qt quits by default when the last window closes. Passing the false result turns that off, so
  // the application keeps running without windows.
  QGuiApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
  consoleLine(QStringLiteral("🎯 AppDelegate initialized"));
}

void AppDelegate::applicationWillFinishLaunching() {
  consoleLine(QStringLiteral("🚀 macOS app will finish launching"));
}

void AppDelegate::applicationDidFinishLaunching() {
  consoleLine(QStringLiteral("🚀 macOS app did finish launching"));
  resumeNativeUploadSessions();
  services_.sessionStorage->cleanupOldSessions(7);
  consoleLine(QStringLiteral("ℹ️ macOS notifications disabled via config"));
}

bool AppDelegate::applicationShouldTerminateAfterLastWindowClosed() {
  consoleLine(QStringLiteral(
      "🎯 applicationShouldTerminateAfterLastWindowClosed called - preventing termination"));
  return false;
}

bool AppDelegate::applicationSupportsSecureRestorableState() {
  consoleLine(QStringLiteral("🎯 applicationSupportsSecureRestorableState called"));
  return true;
}

bool AppDelegate::applicationShouldHandleReopen(MainWindow* mainWindow, bool) {
  if (mainWindow) {
    mainWindow->showWindow();
    // The channel can be null, in which case the window is still shown but no click is reported.
    if (mainWindow->windowControlChannel) {
      mainWindow->windowControlChannel->invokeMethod(QStringLiteral("onDockIconClicked"), QVariant());
    }
    return true;
  }
  consoleLine(QStringLiteral("⚠️ Could not find main window to show"));
  // Without a main window, the first top-level widget is shown and brought to the front instead,
  // if there is one.
  const QWidgetList windows = QApplication::topLevelWidgets();
  if (!windows.isEmpty()) {
    QWidget* first = windows.first();
    first->show();
    first->raise();
    first->activateWindow();
  }
  return true;
}

void AppDelegate::showNativeNotification(const QString& title, const QString& body) {
  platform::NotificationRequest request;
  // A new UUID per call keeps two notifications with the same text apart.
  request.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
  request.title = title;
  request.body = body;
  request.defaultSound = true;
  // The outcome arrives through this callback and is only logged; the caller is not told. It
  // captures nothing, so it does not depend on the delegate still existing.
  services_.notificationCenter->add(request, [](const std::optional<QString>& error) {
    if (error) {
      consoleLine(QStringLiteral("❌ Native notification error: ") + *error);
    } else {
      consoleLine(QStringLiteral("✅ Native notification sent successfully"));
    }
  });
}

void AppDelegate::resumeNativeUploadSessions() {
  // Sessions are resumed only when the API client is configured; otherwise this call just logs and
  // leaves them untouched.
  if (services_.apiClient->isConfigured()) {
    consoleLine(QStringLiteral("🔄 Native API configured - checking for incomplete upload sessions..."));
    services_.uploadManager->resumeIncompleteSessions();
  } else {
    consoleLine(QStringLiteral("ℹ️ Native API not configured yet - will resume uploads when configured"));
  }
}

}  // namespace runner
