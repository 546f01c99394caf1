/*
 * Brings the settings to the front and opens a page in whichever host fits the window. The width
 * is asked once per request, and that answer picks the host, the delay and the stack key together.
 */
#include "features/settings/SettingsOpener.h"

#include "features/settings/SettingsRouteStack.h"
#include "features/settings/SettingsRoutes.h"
#include "utils/Clock.h"
#include "utils/Logger.h"

namespace app {

SettingsOpener::SettingsOpener(Hooks hooks) : hooks_(std::move(hooks)) {}

void SettingsOpener::open(const QString& route) {
  static const Logger log(QStringLiteral("SettingsOpener"));
  log.info(QStringLiteral("⚙️ Opening settings") + (route.isEmpty() ? QString() : QStringLiteral(": ") + route));
  if (hooks_.focusWindow) hooks_.focusWindow();
  const bool wide = hooks_.isWide && hooks_.isWide();
  if (wide) {
    if (hooks_.showPanel) hooks_.showPanel();
  } else if (hooks_.showSheet) {
    hooks_.showSheet();
  }
  // Cancelled before the check below, so that a request for the plain list also drops a page still
  // waiting from an earlier request.
  pending_.cancel();
  if (route.isEmpty() || route == QLatin1String(SettingsRoutes::kRoot)) return;
  const SettingsRouteStack::Key key = wide ? SettingsRouteStack::Key::desktop : SettingsRouteStack::Key::sheet;
  // A later request replaces one still waiting: only the last page opens.
  pending_ = Clock::current().singleShot(wide ? kPanelDelay : kSheetDelay, [key, route] {
    // The stack is looked up when the timer fires, not when the request is made; if the host has
    // not mounted by then, the page is not opened.
    if (SettingsRouteStack* stack = SettingsRouteStack::mounted(key)) {
      stack->popToRoot();
      stack->open(route);
    }
  });
}

}  // namespace app
