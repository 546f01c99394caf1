/*
 * Paints a glyph on a round fill and forwards clicks to one callback; subclasses can change the
 * fill through fill(), which is used only while the button is enabled.
 */
#include "features/ask_ai/widgets/AskAIRoundButton.h"

#include "widgets/ThemeController.h"

#include <QPainter>

namespace app {

AskAIRoundButton::AskAIRoundButton(Glyph glyph, std::function<void()> onPressed, QWidget* parent)
    : QAbstractButton(parent), glyph_(glyph) {
  setFixedSize(kSize, kSize);
  setCursor(Qt::PointingHandCursor);
  // The callback is moved into the connection, which lives as long as the button. An empty one is
  // never connected, so a click then does nothing.
  if (onPressed) connect(this, &QAbstractButton::clicked, this, [onPressed = std::move(onPressed)] { onPressed(); });
}

QColor AskAIRoundButton::fill() const { return ThemeController::current().colors.primary; }

void AskAIRoundButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  const Theme& theme = ThemeController::current();
  // Disabled: a plain circle with a faded glyph, so it reads as not ready.
  const bool on = isEnabled();
  p.setBrush(on ? fill() : Theme::faded(theme.colors.text, kDisabledFill));
  p.drawEllipse(QRectF(rect()));
  paintGlyph(p, glyph_, QRectF(rect()), kGlyphSize, on ? theme.colors.onPrimary : Theme::faded(theme.colors.text, kDisabledGlyph));
}

}  // namespace app
