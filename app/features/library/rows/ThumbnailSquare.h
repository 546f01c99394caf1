#pragma once

#include "widgets/Glyph.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

namespace app {

struct Theme;

// The rounded square at the start of a row: a fill, a picture (a glyph or
// an image cropped to cover), a centred badge text, and one centred child
// (a spinner or a ring) over them. Stacked, a second square with a veil
// fill lays a ring over a picture. Colours come from the
// theme through the functions given, so a theme change repaints it.
class ThumbnailSquare : public QWidget {
  Q_OBJECT

 public:
  using ColorOf = std::function<QColor(const Theme&)>;

  ThumbnailSquare(int size, qreal radius, QWidget* parent = nullptr);

  void setFill(ColorOf fill);
  void setGlyph(std::optional<Glyph> glyph, int glyphSize = 0, ColorOf color = {});
  void setImage(const QImage& image);
  // Takes `child` and keeps it centred; nullptr removes the one there.
  void setCenter(QWidget* child);
  // Drawn centred on its ink, so a small text sits in the middle of a ring.
  void setBadge(const QString& text, const QFont& font, ColorOf color);

  std::optional<Glyph> glyph() const { return glyph_; }
  bool hasImage() const { return !image_.isNull(); }
  QWidget* center() const { return center_; }
  QString badge() const { return badge_; }
  QFont badgeFont() const { return badgeFont_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeCenter();

  qreal radius_;
  ColorOf fill_;
  std::optional<Glyph> glyph_;
  int glyphSize_ = 0;
  ColorOf glyphColor_;
  QImage image_;
  QPointer<QWidget> center_;
  QString badge_;
  QFont badgeFont_;
  ColorOf badgeColor_;
};

}  // namespace app
