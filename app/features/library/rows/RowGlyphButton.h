#pragma once

#include "theme.h"
#include "widgets/Glyph.h"

#include <QAbstractButton>

#include <functional>

namespace app {

// A bare glyph that reacts to a click, for the small icons inside rows.
class RowGlyphButton : public QAbstractButton {
  Q_OBJECT

 public:
  RowGlyphButton(Glyph glyph, int size, std::function<QColor(const Theme&)> color, QWidget* parent = nullptr);

  Glyph glyph() const { return glyph_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Glyph glyph_;
  int size_;
  std::function<QColor(const Theme&)> color_;
};

}  // namespace app
