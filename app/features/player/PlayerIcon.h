#pragma once

#include <QColor>
#include <QPixmap>
#include <QRectF>

class QPainter;

namespace app {

// The player's symbols: the app's glyphs where it has them, drawn here
// where it has none (skips of 10 s, speaker, speed, full screen, captions).
enum class PlayerIcon {
  play,
  pause,
  replay10,
  forward10,
  volume,
  volumeOff,
  speed,
  fullScreenEnter,
  fullScreenExit,
  captions,
  close,
  back,
  chevronUp,
  chevronDown,
  warning,
  noConnection,
  error,
  refresh,
};

// Draws the icon centred in `box`, `size` logical pixels square.
void paintPlayerIcon(QPainter& painter, PlayerIcon icon, const QRectF& box, qreal size, const QColor& color);
// The icon as a picture `size` logical pixels square (drawn at twice that).
QPixmap playerIconPixmap(PlayerIcon icon, int size, const QColor& color);

}  // namespace app
