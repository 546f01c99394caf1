/*
 * Draws SVG icons out of the Qt resources and parses each path only once. The existence check and
 * both painting functions reach the one cache in renderer(), which has no lock and is never
 * emptied.
 */
#include "runner/hud/HUDIcons.h"

#include <QHash>
#include <QSvgRenderer>

#include <memory>

// The resources live in a static library: register them before the first use.
static void registerHUDIcons() { Q_INIT_RESOURCE(hud_icons); }

namespace runner::HUDIcons {

namespace {
QSvgRenderer& renderer(const QString& resource) {
  static const bool registered = (registerHUDIcons(), true);
  (void)registered;
  static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
  auto& held = renderers[resource];
  // A path that cannot be loaded is kept too, as an invalid renderer, so it is not tried again.
  // The shared_ptr keeps a renderer in place when the hash grows.
  if (!held) held = std::make_shared<QSvgRenderer>(resource);
  return *held;
}
}  // namespace

QString named(const QString& imageName) { return QStringLiteral(":/hud/platforms/%1.svg").arg(imageName); }

bool exists(const QString& resource) { return renderer(resource).isValid(); }

bool paint(QPainter& painter, const QString& resource, const QRectF& box) {
  QSvgRenderer& svg = renderer(resource);
  if (!svg.isValid()) return false;
  svg.render(&painter, box);
  return true;
}

void paintTile(QPainter& painter, const QString& resource, const QRectF& box, qreal radius,
               const std::function<void(const QPainterPath& rounded)>& fallback) {
  QPainterPath rounded;
  rounded.addRoundedRect(box, radius, radius);
  painter.save();
  painter.setClipPath(rounded);
  // An empty path goes straight to the fallback and leaves no entry in the cache.
  if (resource.isEmpty() || !paint(painter, resource, box)) fallback(rounded);
  painter.restore();
}

}  // namespace runner::HUDIcons
