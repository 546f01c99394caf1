/*
 * Turns bundled SVG line icons into pixmaps of one colour. A glyph becomes a file name, then a
 * resource path, and tintedSvgPixmap renders, tints and caches the result for the painting and
 * search field helpers. That function also registers the resources on its first call, whereas
 * glyphResource only builds a path. The cache is a static without a lock and holds pixmaps, so
 * these functions belong on the GUI thread.
 */
#include "widgets/Glyph.h"

#include <QHash>
#include <QAction>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QSvgRenderer>


// Resources of a static library are registered only when something names them.
static void initGlyphResources() { Q_INIT_RESOURCE(icons); }

namespace app {
namespace {

// A new glyph needs a case here and an SVG of the same name in the resources. The switch has no
// default, which lets a compiler warn about a missing enumerator; a value without a case yields an
// empty name and so the path ":/icons/.svg".
QString fileName(Glyph glyph) {
  switch (glyph) {
    case Glyph::checkCircle: return QStringLiteral("check_circle");
    case Glyph::checkCircleSolid: return QStringLiteral("check_circle_solid");
    case Glyph::errorOutline: return QStringLiteral("error_outline");
    case Glyph::cancelOutline: return QStringLiteral("cancel_outline");
    case Glyph::crossCircleThick: return QStringLiteral("cross_circle_thick");
    case Glyph::wifiOff: return QStringLiteral("wifi_off");
    case Glyph::wifiSlash: return QStringLiteral("wifi_slash");
    case Glyph::image: return QStringLiteral("image");
    case Glyph::play: return QStringLiteral("play");
    case Glyph::pause: return QStringLiteral("pause");
    case Glyph::stop: return QStringLiteral("stop");
    case Glyph::close: return QStringLiteral("close");
    case Glyph::playCircle: return QStringLiteral("play_circle");
    case Glyph::person: return QStringLiteral("person");
    case Glyph::sidebar: return QStringLiteral("sidebar");
    case Glyph::search: return QStringLiteral("search");
    case Glyph::plus: return QStringLiteral("plus");
    case Glyph::folder: return QStringLiteral("folder");
    case Glyph::warning: return QStringLiteral("warning");
    case Glyph::trash: return QStringLiteral("trash");
    case Glyph::lock: return QStringLiteral("lock");
    case Glyph::link: return QStringLiteral("link");
    case Glyph::download: return QStringLiteral("download");
    case Glyph::upload: return QStringLiteral("upload");
    case Glyph::edit: return QStringLiteral("edit");
    case Glyph::more: return QStringLiteral("more");
    case Glyph::chevronDown: return QStringLiteral("chevron_down");
    case Glyph::chevronRight: return QStringLiteral("chevron_right");
    case Glyph::chevronLeft: return QStringLiteral("chevron_left");
    case Glyph::chevronUp: return QStringLiteral("chevron_up");
    case Glyph::check: return QStringLiteral("check");
    case Glyph::mic: return QStringLiteral("mic");
    case Glyph::video: return QStringLiteral("video");
    case Glyph::audio: return QStringLiteral("audio");
    case Glyph::document: return QStringLiteral("document");
    case Glyph::refresh: return QStringLiteral("refresh");
    case Glyph::settings: return QStringLiteral("settings");
    case Glyph::logout: return QStringLiteral("logout");
    case Glyph::sparkle: return QStringLiteral("sparkle");
    case Glyph::folderOpen: return QStringLiteral("folder_open");
    case Glyph::folderPlus: return QStringLiteral("folder_plus");
    case Glyph::dragHandle: return QStringLiteral("drag_handle");
    case Glyph::menu: return QStringLiteral("menu");
    case Glyph::info: return QStringLiteral("info");
    case Glyph::calendar: return QStringLiteral("calendar");
    case Glyph::clock: return QStringLiteral("clock");
    case Glyph::share: return QStringLiteral("share");
    case Glyph::globe: return QStringLiteral("globe");
    case Glyph::moveTo: return QStringLiteral("move_to");
    case Glyph::record: return QStringLiteral("record");
    case Glyph::monitor: return QStringLiteral("monitor");
    case Glyph::keyboard: return QStringLiteral("keyboard");
    case Glyph::language: return QStringLiteral("language");
    case Glyph::star: return QStringLiteral("star");
    case Glyph::bell: return QStringLiteral("bell");
    case Glyph::copy: return QStringLiteral("copy");
    case Glyph::externalLink: return QStringLiteral("external_link");
    case Glyph::eye: return QStringLiteral("eye");
    case Glyph::arrowUp: return QStringLiteral("arrow_up");
    case Glyph::arrowLeft: return QStringLiteral("arrow_left");
    case Glyph::checkbox: return QStringLiteral("checkbox");
    case Glyph::checkboxChecked: return QStringLiteral("checkbox_checked");
    case Glyph::team: return QStringLiteral("team");
    case Glyph::noAudio: return QStringLiteral("no_audio");
    case Glyph::finished: return QStringLiteral("finished");
  }
  return {};
}

}  // namespace

QString glyphResource(Glyph glyph) {
  return QStringLiteral(":/icons/%1.svg").arg(fileName(glyph));
}

QPixmap glyphPixmap(Glyph glyph, int size, const QColor& color, qreal devicePixelRatio) {
  return tintedSvgPixmap(glyphResource(glyph), size, color, devicePixelRatio);
}

QPixmap tintedSvgPixmap(const QString& resource, int size, const QColor& color, qreal devicePixelRatio) {
  // The comma expression makes the registration part of initialising a static, so it runs once,
  // before the first SVG is opened. The helper lives at global scope because Q_INIT_RESOURCE
  // cannot be used inside a namespace.
  static const bool registered = (initGlyphResources(), true);
  Q_UNUSED(registered);
  // Views repaint on every animation frame; render each tint once.
  static QHash<QString, QPixmap> cache;
  // Everything that changes the pixels is part of the key. The ratio goes in as whole hundredths,
  // 1.25 as 125, so ratios that round alike share one pixmap. Opaque black at size 24 and ratio 2
  // ends in "/24/4278190080/200".
  const QString key = QStringLiteral("%1/%2/%3/%4")
                          .arg(resource)
                          .arg(size)
                          .arg(color.rgba())
                          .arg(qRound(devicePixelRatio * 100));
  if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;

  // Size 14 at a ratio of 1.5 gives 21 device pixels. The lower bound of 1 avoids a null image,
  // which could not be painted on.
  const int device = qMax(1, qRound(size * devicePixelRatio));
  QImage image(device, device, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised memory, and leftover alpha would show up as colour after the
  // tinting step.
  image.fill(Qt::transparent);
  {
    // The block ends this painter before the image is converted below.
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QSvgRenderer renderer(resource);
    renderer.render(&p, QRectF(0, 0, device, device));
    // SourceIn keeps the fill only as far as the pixels already drawn are opaque. The colours
    // inside the SVG are lost and its shape remains: an edge pixel with half coverage gets the
    // tint at half strength.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(image.rect(), color);
  }
  QPixmap pixmap = QPixmap::fromImage(image);
  // Makes the 21 device pixels of the example count as 14 logical ones when drawn.
  pixmap.setDevicePixelRatio(devicePixelRatio);
  // The cache is emptied as a whole instead of dropping old entries one by one. As the check
  // precedes the insert, it can reach 513 entries. Pixmaps already handed out stay valid, since
  // QPixmap shares its data by reference count.
  if (cache.size() > 512) cache.clear();
  cache.insert(key, pixmap);
  return pixmap;
}

void paintGlyph(QPainter& painter, Glyph glyph, const QRectF& box, int size, const QColor& color) {
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QPixmap pixmap = glyphPixmap(glyph, size, color, dpr);
  // Size 24 in a box centred on (50, 20) starts at (38, 8). A glyph larger than the box sticks out
  // evenly, as nothing is clipped here.
  const QPointF topLeft(box.center().x() - size / 2.0, box.center().y() - size / 2.0);
  painter.drawPixmap(topLeft, pixmap);
}

void setSearchFieldGlyph(QLineEdit* field, const QColor& color) {
  constexpr int kSize = 14;
  const QIcon magnifier(glyphPixmap(Glyph::search, kSize, color, field->devicePixelRatioF()));
  static const char* const kName = "searchFieldGlyph";
  // The object name marks the action added by an earlier call, so a colour change swaps its icon
  // instead of adding a second magnifier.
  if (auto* action = field->findChild<QAction*>(QLatin1String(kName), Qt::FindDirectChildrenOnly)) {
    action->setIcon(magnifier);
    return;
  }
  field->addAction(magnifier, QLineEdit::LeadingPosition)->setObjectName(QLatin1String(kName));
}

}  // namespace app
