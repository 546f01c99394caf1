/*
 * Answers the application's life-cycle calls and posts desktop notifications, passing the work to
 * the facilities in services_, which it borrows and does not own. At launch the stored API
 * configuration is awaited first, and then incomplete uploads are resumed and old sessions cleaned
 * up. Closing the last window leaves the process running, so a later reopen brings a window back.
 */
#include "runner/shell/AppDelegate.h"

#include "runner/support/MainWindow.h"
#include "runner/support/RunnerLog.h"
#include "runner/upload/MacNativeApiClient.h"
#include "runner/upload/UploadEngine.h"
#include "runner/upload/UploadSessionStore.h"

#include "platform/notifications/UserNotificationCenter.h"

#include <QApplication>
#include <QUuid>
#include <QWidget>

namespace runner {

AppDelegate::AppDelegate(Services services, QObject* parent)
    : QObject(parent), services_(services) {
  consoleLine(QStringLiteral("🎯 AppDelegate initializing..."));
  macNotificationsEnabled = false;
  // Qt would otherwise end the event loop once the last visible window closes. The answer is read
  // once, here, so a different return value later has no effect by itself.
  QGuiApplication::setQuitOnLastWindowClosed(applicationShouldTerminateAfterLastWindowClosed());
  consoleLine(QStringLiteral("🎯 AppDelegate initialized"));
}

void AppDelegate::applicationWillFinishLaunching() {
  consoleLine(QStringLiteral("🚀 Vantrel will finish launching"));
}

QCoro::Task<> AppDelegate::applicationDidFinishLaunching() {
  consoleLine(QStringLiteral("🚀 Vantrel did finish launching"));
  auto loadStoredConfigurationCall = services_.apiClient->loadStoredConfiguration();
  // The launch suspends here. resumeNativeUploadSessions() tests isConfigured(), so running it
  // before the load has ended could skip the stored sessions.
  co_await loadStoredConfigurationCall;
  resumeNativeUploadSessions();
  services_.sessionStore->cleanupOldSessions(7);
  consoleLine(QStringLiteral("ℹ️ Desktop notifications at launch disabled via config"));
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
    // The window-control channel tells the app once the window is shown.
    mainWindow->reopen();
    return true;
  }
  consoleLine(QStringLiteral("⚠️ Could not find main window to show"));
  // This list includes hidden widgets, so the first one is shown before it is raised. With no
  // widgets at all, nothing happens and the answer is still true.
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
  // A fresh identifier for each call keeps two notifications with the same title and body
  // distinct.
  request.identifier = QUuid::createUuid().toString(QUuid::WithoutBraces);
  request.title = title;
  request.body = body;
  request.defaultSound = true;
  // The callback captures nothing, so it does not depend on this delegate still existing when the
  // result arrives.
  services_.notificationCenter->add(request, [](const std::optional<QString>& error) {
    if (error) {
      consoleLine(QStringLiteral("❌ Native notification error: ") + *error);
    } else {
      consoleLine(QStringLiteral("✅ Native notification sent successfully"));
    }
  });
}

void AppDelegate::resumeNativeUploadSessions() {
  // Without a configuration this only logs and schedules no retry: the sessions wait for another
  // call.
  if (services_.apiClient->isConfigured()) {
    consoleLine(QStringLiteral("🔄 Native API configured - checking for incomplete upload sessions..."));
    services_.uploadEngine->resumeIncompleteSessions();
  } else {
    consoleLine(QStringLiteral("ℹ️ Native API not configured yet - will resume uploads when configured"));
  }
}

}  // namespace runner
