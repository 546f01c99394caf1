#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QString>

class QPainter;

class QLineEdit;

namespace app {

// The line glyphs the views draw, bundled as SVG resources of our own and
// tinted when drawn.
enum class Glyph {
  checkCircle,
  checkCircleSolid,
  errorOutline,
  cancelOutline,
  crossCircleThick,
  wifiOff,
  wifiSlash,
  image,
  play,
  pause,
  stop,
  close,
  playCircle,
  person,
  sidebar,
  search,
  plus,
  folder,
  warning,
  trash,
  lock,
  link,
  download,
  upload,
  edit,
  more,
  chevronDown,
  chevronRight,
  chevronLeft,
  chevronUp,
  check,
  mic,
  video,
  audio,
  document,
  refresh,
  settings,
  logout,
  sparkle,
  folderOpen,
  folderPlus,
  dragHandle,
  menu,
  info,
  calendar,
  clock,
  share,
  globe,
  moveTo,
  record,
  monitor,
  keyboard,
  language,
  star,
  bell,
  copy,
  externalLink,
  eye,
  arrowUp,
  arrowLeft,
  checkbox,
  checkboxChecked,
  team,
  noAudio,
  finished,
};

QString glyphResource(Glyph glyph);
// A square rendering of `size` logical pixels in one colour.
QPixmap glyphPixmap(Glyph glyph, int size, const QColor& color, qreal devicePixelRatio = 1.0);
// The same for any bundled line icon named by its resource path (the folder icons).
QPixmap tintedSvgPixmap(const QString& resource, int size, const QColor& color, qreal devicePixelRatio = 1.0);
// Draws the glyph centred in `box` at `size`.
void paintGlyph(QPainter& painter, Glyph glyph, const QRectF& box, int size, const QColor& color);
// The magnifier at a search field's leading edge, drawn from our own glyph (the system's icon theme
// may have no "edit-find", which leaves a blank gap). Call again when the colour changes.
void setSearchFieldGlyph(QLineEdit* field, const QColor& color);

}  // namespace app
