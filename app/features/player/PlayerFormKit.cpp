/*
 * Makes and updates labels and the retry button for the player's forms without keeping any state;
 * the widgets it makes belong to the parent passed in.
 */
#include "features/player/PlayerFormKit.h"

#include "features/player/MediaPlayerState.h"
#include "features/player/PlayerIcon.h"
#include "widgets/ThemeController.h"

#include <QPushButton>

namespace app::playerkit {

QLabel* label(const QString& objectName, int pixelSize, QFont::Weight weight, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setObjectName(objectName);
  QFont f = l->font();
  f.setPixelSize(pixelSize);
  f.setWeight(weight);
  l->setFont(f);
  return l;
}

void tint(QLabel* label, QColor color, qreal strength) {
  // Strength scales the alpha the colour already has: 0.8 at strength 0.5 becomes 0.4.
  color.setAlphaF(color.alphaF() * strength);
  // Forms refresh on every position report: parse a style sheet only when it changes.
  const QString sheet = QStringLiteral("color: %1; background: transparent;").arg(color.name(QColor::HexArgb));
  if (label->styleSheet() != sheet) label->setStyleSheet(sheet);
}

bool durationKnown(std::optional<qint64> durationMs) { return durationMs && *durationMs > 0; }

QString durationText(std::optional<qint64> durationMs) {
  // Unknown, zero and negative durations all become dashes, since formatDuration() would show a
  // missing one as a real-looking "0:00".
  return durationKnown(durationMs) ? MediaPlayerState::formatDuration(durationMs) : QStringLiteral("--:--");
}

QPushButton* retryButton(std::function<void()> onRetry, QWidget* parent) {
  const Theme& theme = ThemeController::current();
  auto* retry = new QPushButton(QStringLiteral("Try Again"), parent);
  retry->setObjectName(QStringLiteral("tryAgainButton"));
  retry->setFlat(true);
  retry->setCursor(Qt::PointingHandCursor);
  retry->setIcon(QIcon(playerIconPixmap(PlayerIcon::refresh, 16, theme.colors.primary)));
  retry->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; font-size: 14px; padding: 6px 12px; }")
                           .arg(theme.colors.primary.name()));
  // The parent is the connection's context, so the callback cannot run once the parent is
  // destroyed. The colours above were read from the theme at creation and do not follow a later
  // theme change.
  QObject::connect(retry, &QPushButton::clicked, parent, [onRetry = std::move(onRetry)] {
    if (onRetry) onRetry();
  });
  return retry;
}

}  // namespace app::playerkit
