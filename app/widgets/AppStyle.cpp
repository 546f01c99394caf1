/*
 * Wraps the current widget style and replaces two toolbar overflow icons with glyphs, passing
 * other icon requests to the wrapped style. The icons hold an engine instead of an image, so the
 * glyph is drawn at the requested size and in the palette colour of the moment.
 */
#include "widgets/AppStyle.h"

#include "widgets/Glyph.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QStyleFactory>

namespace app {
namespace {

// Draws a glyph when the icon is painted, in the palette's button text colour.
class GlyphIconEngine : public QIconEngine {
 public:
  explicit GlyphIconEngine(Glyph glyph) : glyph_(glyph) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
    const QPalette palette = QGuiApplication::palette();
    const QColor color = palette.color(mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                                       QPalette::ButtonText);
    paintGlyph(*painter, glyph_, QRectF(rect), qMin(rect.width(), rect.height()), color);
  }

  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    QPixmap out(size);
    // A new pixmap has undefined content, which would show around the glyph.
    out.fill(Qt::transparent);
    QPainter painter(&out);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return out;
  }

  // QIcon calls this when a shared icon has to detach; the glyph is the engine's whole state.
  QIconEngine* clone() const override { return new GlyphIconEngine(glyph_); }

 private:
  Glyph glyph_;
};

}  // namespace

// The proxy takes ownership of its base, so it gets a fresh instance made by name and not the
// application's own style object.
AppStyle::AppStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}

void AppStyle::install() {
  if (qobject_cast<AppStyle*>(QApplication::style())) return;
  QApplication::setStyle(new AppStyle);
}

QIcon AppStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const {
  switch (icon) {
    case SP_ToolBarHorizontalExtensionButton: return QIcon(new GlyphIconEngine(Glyph::chevronRight));
    case SP_ToolBarVerticalExtensionButton: return QIcon(new GlyphIconEngine(Glyph::chevronDown));
    default: return QProxyStyle::standardIcon(icon, option, widget);
  }
}

}  // namespace app
