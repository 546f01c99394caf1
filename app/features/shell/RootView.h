#pragma once

#include "features/shell/AppProviders.h"

#include <QCoroTask>
#include <QSize>
#include <QVariantMap>
#include <QWidget>

#include <memory>

namespace app {

class AppMenuActions;
class AppMenuBar;
class DeepLinkRouter;
class MainWindowController;
class PermissionsService;
class AppNavigator;

// The application view: the menu bar above the root navigator, whose home is
// the home switch. It owns what concerns the app as a whole: the routes, the
// token check when the app comes back to the front, the main window's close
// and resize rules, and the work that waits for the first frame.
class RootView : public QWidget {
  Q_OBJECT

 public:
  RootView(const AppProviders& providers, PermissionsService& permissions, MainWindowController& window,
           QWidget* parent = nullptr);
  ~RootView() override;

  // The page of a route name, or null when the name is no route.
  QWidget* buildRoute(const QString& name, const QVariantMap& arguments);

  // Parked links are acted on after the first load through it.
  void setLinkRouter(DeepLinkRouter* router) { linkRouter_ = router; }

  AppNavigator* navigator() const { return navigator_; }
  AppMenuBar* menuBar() const { return menuBar_; }
  AppMenuActions* menuActions() const { return menuActions_.get(); }

  void onWindowClose();
  void onWindowResize(const QSize& size);
  QCoro::Task<> validateAndRefreshTokenOnResume();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void runFirstFrameCallbacks();
  void buildMenuBar();
  QWidget* menuContext() const;

  // The tray's window entry and quit; when the providers hold none, a tray of its own, never shown.
  std::unique_ptr<SystemTrayService> ownTray_;
  AppProviders providers_;
  PermissionsService& permissions_;
  MainWindowController& window_;
  std::unique_ptr<AppMenuActions> menuActions_;
  AppMenuBar* menuBar_ = nullptr;
  AppNavigator* navigator_ = nullptr;
  DeepLinkRouter* linkRouter_ = nullptr;
  bool firstFrameScheduled_ = false;
};

}  // namespace app
