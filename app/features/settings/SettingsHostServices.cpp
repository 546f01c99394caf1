/*
 * Gives a settings host its window colour, now and at each theme change, and defers the first load
 * to the event loop.
 */
#include "features/settings/SettingsHostServices.h"

#include "features/settings/SettingsProvider.h"
#include "utils/AppVersion.h"
#include "widgets/ThemeController.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace app {

void startSettingsHost(QWidget* host, SettingsProvider* settings, std::function<void(const QString&)> onVersion) {
  auto apply = [host] {
    QPalette p = ThemeController::instance().palette();
    p.setColor(QPalette::Window, ThemeController::current().colors.windowBackground);
    host->setPalette(p);
  };
  QObject::connect(&ThemeController::instance(), &ThemeController::changed, host, apply);
  apply();
  QPointer<SettingsProvider> holder(settings);
  // With `host` as context the timer is dropped if the host dies first; the provider has its own
  // guard because its lifetime is separate. The load is started but not awaited, so the version
  // does not wait for the network.
  QTimer::singleShot(0, host, [holder, onVersion = std::move(onVersion)] {
    if (holder) auto loading = holder->loadNotificationSettings();
    const QString version = AppVersion::running();
    onVersion(version.isEmpty() ? QStringLiteral("Unknown") : version);
  });
}

}  // namespace app
