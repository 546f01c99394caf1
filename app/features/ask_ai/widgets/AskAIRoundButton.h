#pragma once

#include "widgets/Glyph.h"

#include <QAbstractButton>

#include <functional>

namespace app {

// The 28-point round buttons of the Ask AI question bars: a white glyph on
// a filled circle (the accent colour unless told otherwise); disabled, a
// plain circle with a faded glyph. UI thread only.
class AskAIRoundButton : public QAbstractButton {
  Q_OBJECT

 public:
  static constexpr int kSize = 28;
  static constexpr int kGlyphSize = 14;
  static constexpr qreal kDisabledFill = 0.10;
  static constexpr qreal kDisabledGlyph = 0.35;

  AskAIRoundButton(Glyph glyph, std::function<void()> onPressed, QWidget* parent = nullptr);

  Glyph glyph() const { return glyph_; }
  QSize sizeHint() const override { return QSize(kSize, kSize); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  // The circle's fill; the accent colour.
  virtual QColor fill() const;

 private:
  Glyph glyph_;
};

}  // namespace app
