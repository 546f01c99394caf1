#include "runner/hud/HUDIcons.h"

#include <QHash>
#include <QSvgRenderer>

#include <memory>

// The resources live in a static library: register them before the first use.
static void registerHUDIcons() { Q_INIT_RESOURCE(hud_icons); }

namespace runner::HUDIcons {

bool paint(QPainter& painter, const QString& resource, const QRectF& box) {
  static const bool registered = (registerHUDIcons(), true);
  (void)registered;
  static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
  auto& renderer = renderers[resource];
  if (!renderer) renderer = std::make_shared<QSvgRenderer>(resource);
  if (!renderer->isValid()) return false;
  renderer->render(&painter, box);
  return true;
}

}  // namespace runner::HUDIcons
