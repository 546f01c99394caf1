#pragma once

#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>

#include <functional>

namespace runner {

// The panels' own SVG icons (runner/hud/icons), drawn at any size.
// Thread: main thread.
namespace HUDIcons {
inline const QString kClose = QStringLiteral(":/hud/xmark.svg");
inline const QString kChevronRight = QStringLiteral(":/hud/chevron-right.svg");
inline const QString kCheckmarkCircle = QStringLiteral(":/hud/checkmark-circle.svg");
inline const QString kWarningTriangle = QStringLiteral(":/hud/warning-triangle.svg");
inline const QString kVideo = QStringLiteral(":/hud/video.svg");

// The resource of a named image of the prompt panels ("ZoomIcon", "AppIcon", ...).
QString named(const QString& imageName);
// True when `resource` is among the panels' icons.
bool exists(const QString& resource);
// Draws the icon at `resource` into `box`; false when it is not among the resources.
bool paint(QPainter& painter, const QString& resource, const QRectF& box);
// Draws the icon at `resource` into the tile `box` rounded by `radius`; when it
// is empty or not among the resources, `fallback` paints the tile instead (clipped to
// the rounding, which it is given).
void paintTile(QPainter& painter, const QString& resource, const QRectF& box, qreal radius,
               const std::function<void(const QPainterPath& rounded)>& fallback);
}  // namespace HUDIcons

}  // namespace runner
