#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

#include <functional>
#include <optional>

class QPushButton;

namespace app {

// Small pieces the audio, mini, unsupported and error forms share.
namespace playerkit {

// A label with an object name, a pixel size and a weight.
QLabel* label(const QString& objectName, int pixelSize, QFont::Weight weight, QWidget* parent);
// Sets a label's text colour (with its strength as alpha).
void tint(QLabel* label, QColor color, qreal strength = 1.0);
// The duration label's text and strength: the time when known and above 0,
// else "--:--" at `fadedStrength`.
QString durationText(std::optional<qint64> durationMs);
bool durationKnown(std::optional<qint64> durationMs);
// The error views' "Try Again": a text button with a refresh icon.
QPushButton* retryButton(std::function<void()> onRetry, QWidget* parent);

}  // namespace playerkit
}  // namespace app
